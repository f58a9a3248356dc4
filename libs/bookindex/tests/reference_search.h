// The keyword search and the index writer as they were first built (one record with its own
// sets per id reached; ordered maps of keys), kept here only as the reference that the
// property tests compare the library with.
#pragma once

#include "libs/bookindex/BinarySearch.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "libs/bookindex/IndexWriter.h"
#include "libs/bookindex/QueryParser.h"
#include "libs/bookindex/ResultRecord.h"
#include "platform/base/base.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bookindex_test {

using namespace IndexFormat;

// ---- writer -----------------------------------------------------------------------------

class ReferenceWriter {
public:
    // Adds one page of one id under a keyword. Every check comes before the first change to the
    // maps, so a refused entry leaves the writer as it was. Adding the same entry twice changes
    // nothing, as pages are kept in sets.
    HRESULT AddEntry(const std::string& keyword, bool sku, uint32_t id, uint32_t page)
    {
        // Id 0 is refused because the word lines below keep their ordinals under id 0.
        if (keyword.empty() || keyword[0] == ' ' || id == 0) return E_INVALIDARG;
        if (keyword.size() > kMaxKeywordLength || id > kMaxId || page > kMaxPage) return E_INVALIDARG;
        // Lines in the file end with CR LF, so neither character may be part of a keyword.
        if (keyword.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
        const std::string key = MakeKey(Stored(keyword), sku ? kSkuKind : kBookmarkKind);
        auto line = m_keywords.find(key);
        if (line != m_keywords.end()) {
            auto idIt = line->second.find(id);
            // The limit on page items is tested on a copy, and only where the id already has pages
            // under this key and the page is new to it.
            if (idIt != line->second.end() && !idIt->second.count(page)) {
                std::set<uint32_t> pages = idIt->second;
                pages.insert(page);
                if (IndexLineCodec::CountPageItems(pages) > kMaxPageItems) return E_INVALIDARG;
            }
        }
        // A keyword line gets its ordinal, from 1 up, when its key is first added. File offsets
        // are not known until Write, so word lines refer to keyword lines by ordinal until then.
        uint32_t ordinal = 0;
        auto o = m_ordinals.find(key);
        if (o != m_ordinals.end()) ordinal = o->second;
        else m_ordinals.emplace(key, ordinal = ++m_counter);
        m_keywords[key][id].insert(page);
        // Cutting the last two characters of the key (separator and kind) leaves the stored
        // keyword. Each registered word gets a line of its own whose set holds the ordinals of the
        // keyword lines containing it, not pages.
        for (const std::string& word : IndexWriter::SplitRegisteredWords(key.substr(0, key.size() - 2)))
            if (!word.empty() && word[0] != ' ') m_keywords[MakeKey(word, kWordKind)][0].insert(ordinal);
        return S_OK;
    }
    // The keyword must already have been added with the same kind: the SKU line and the bookmark
    // line of one keyword carry separate values. A second call replaces the first value.
    HRESULT SetUserData(const std::string& keyword, bool sku, uint32_t value)
    {
        const std::string key = MakeKey(Stored(keyword), sku ? kSkuKind : kBookmarkKind);
        if (!m_keywords.count(key)) return E_INVALIDARG;
        m_userData[key] = value;
        return S_OK;
    }
    // The whole file.
    std::string Write(const std::string& headerText) const
    {
        // Two passes over the same ordered map. The first only adds up line sizes, because a word
        // line can sort before the keyword lines it refers to and needs their offsets when it is
        // encoded.
        std::map<uint32_t, uint32_t> ordinalOffsets;
        std::vector<uint32_t> lineOffsets;
        uint64_t offset = headerText.size() + 2 + kHeaderSize;
        for (const auto& [key, ids] : m_keywords) {
            const bool word = key.back() == kWordKind;
            // Word lines have no ordinal and stay out of the line table, so the table counts and
            // lists keyword lines only.
            if (!word) {
                ordinalOffsets[m_ordinals.at(key)] = static_cast<uint32_t>(offset);
                lineOffsets.push_back(static_cast<uint32_t>(offset));
            }
            uint64_t tail = 0;
            for (const auto& [id, set] : ids)
                tail += word ? kTargetSize * set.size() : kIdHeaderSize + kPageItemSize * IndexLineCodec::CountPageItems(set);
            // Must equal exactly what the second pass appends for this line: prefix and encoded
            // keyword together take key.size() + 6 bytes, then come the tail and two bytes of CR
            // LF. A difference would shift every later offset.
            offset += key.size() + 6 + tail + 2;
        }
        std::string out = headerText + "\r\n";
        CGrowableBuffer header;
        IndexLineCodec::PutBigEndian(kHeaderSize, 2, header);
        IndexLineCodec::PutBigEndian(kVersion, 2, header);
        // The header gives the number of keyword lines, then where the line area ends and the
        // table starts, then where the table ends. With 12 keyword lines the last value is 48
        // above the one before it, at 4 bytes a line.
        IndexLineCodec::PutBigEndian(static_cast<uint32_t>(lineOffsets.size()), 4, header);
        IndexLineCodec::PutBigEndian(static_cast<uint32_t>(offset), 4, header);
        IndexLineCodec::PutBigEndian(static_cast<uint32_t>(offset + 4 * lineOffsets.size()), 4, header);
        Append(out, header);
        for (const auto& [key, ids] : m_keywords) {
            const bool word = key.back() == kWordKind;
            CGrowableBuffer tail, keyword, prefix;
            // The tail is encoded before the keyword, since ScrambleKeyword takes the tail's bytes
            // as input. Ordinals become file offsets here, through ordinalOffsets.
            IndexLineCodec::EncodeIdRecords(ids, word, ordinalOffsets, tail);
            IndexLineCodec::ScrambleKeyword(key, keyword, tail.GetData(), tail.GetSize());
            auto user = m_userData.find(key);
            // Word lines and keywords without a value set are written with user data 0.
            IndexLineCodec::EncodeLinePrefix(word || user == m_userData.end() ? 0 : user->second,
                                             key.back() == kSkuKind, word, prefix);
            Append(out, prefix);
            Append(out, keyword);
            Append(out, tail);
            out += "\r\n";
        }
        CGrowableBuffer table;
        for (uint32_t o : lineOffsets) IndexLineCodec::PutBigEndian(o, 4, table);
        Append(out, table);
        return out;
    }

private:
    static void Append(std::string& out, const CGrowableBuffer& b)
    {
        if (b.GetSize()) out.append(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    }
    static std::string Stored(std::string text)
    {
        std::replace(text.begin(), text.end(), ':', kColonStandIn);
        return text;
    }
    // The kind is the last character of a key, so key.back() tells a line's kind, and SKU and
    // bookmark lines of one keyword are different keys.
    static std::string MakeKey(const std::string& stored, char kind) { return stored + kKeySeparator + kind; }

    // Key to id to pages; for a word line, id 0 to ordinals. The order of KeyLess is the order of
    // the lines in the file.
    std::map<std::string, IdPageTable, KeyLess> m_keywords;
    std::map<std::string, uint32_t, KeyLess> m_ordinals;
    std::map<std::string, uint32_t, KeyLess> m_userData;
    uint32_t m_counter = 0;
};

// ---- search -----------------------------------------------------------------------------

// Searches the line area of an index held in memory, as the first engine did.
class ReferenceSearch : public BookIndex::CBinarySearch {
public:
    // bytes: the whole index file; linesStart and tableStart as its header gives them.
    ReferenceSearch(const std::string& bytes, uint32_t linesStart, uint32_t tableStart)
        : m_view(reinterpret_cast<const uint8_t*>(bytes.data()))
    {
        static const unsigned char crlf[2] = {0x0D, 0x0A};
        SetDelimiter(crlf, 2);
        // The view points into the caller's string, which must outlive this object and stay
        // unchanged.
        Attach(m_view, 0, static_cast<uint32_t>(bytes.size()));
        // The last byte of the line area: the offset table begins right after the last line's CR
        // LF.
        SetFileEndLocation(tableStart - 1);
        SetFileStartLocation(linesStart);
    }

    int32_t maxResultSize = 500;
    // Points at records held in m_results, so the pointers are good only until the next Search.
    std::vector<ResultRecord*> ranking;
    // resultCount is taken before the cut to maxResultSize, so it can exceed ranking.size().
    uint32_t resultCount = 0, linesScanned = 0;

    HRESULT Search(const std::string& query, IndexFilterProc filter, long context, int mode)
    {
        ranking.clear();
        m_results.clear();
        m_merged.clear();
        m_codec.ClearSearchSets();
        m_codec.SetFilter(filter, context);
        m_linesScanned = 0;
        CQueryParser parser;
        parser.Parse(query, mode);
        // Sets drop repeated terms and fix the order in which terms run. Terms take the stored
        // form of ':' here, so that they compare equal to the keys in the file.
        std::set<std::string> required, optional, excluded, phrases;
        for (const auto& t : parser.CopyRequired()) required.insert(Stored(t));
        for (const auto& t : parser.CopyOptional()) optional.insert(Stored(t));
        for (const auto& t : parser.CopyExcluded()) excluded.insert(Stored(t));
        for (const auto& t : parser.CopyPhrases()) phrases.insert(Stored(t));
        const uint32_t termCount = static_cast<uint32_t>(required.size() + optional.size());
        // A term's kind is -1 for excluded, 1 for required and 0 for optional. The phrases set
        // only decides which of the two searches runs it.
        auto run = [&](const std::string& term, int kind, bool restrict) {
            return phrases.count(term) ? PhraseSearch(term, kind, restrict) : WordSearch(term, kind, restrict);
        };
        // Excluded terms go first, so that what they mark in m_codec is known when the other terms
        // merge their lines.
        for (const auto& term : excluded) run(term, -1, true);
        bool firstRequired = true;
        for (const auto& term : required) {
            // The first required term brings in the candidates; later ones run restricted to them.
            run(term, 1, !firstRequired);
            firstRequired = false;
        }
        // Only required terms have run so far, so hitCount must equal their number. For "+steel
        // +pipe", an id under "steel beam" alone has 1 of 2 and goes. With a single required term
        // there is nothing to compare.
        if (required.size() >= 2) {
            for (ResultRecord* r : m_results.ById())
                if (r->hitCount != static_cast<int32_t>(required.size())) m_results.erase(r->id);
        }
        // If the required terms left no result, optional terms cannot add a valid one and are not
        // run. With no required term at all, they run unrestricted.
        if (!(m_results.empty() && !required.empty()))
            for (const auto& term : optional) run(term, 0, !required.empty());
        for (ResultRecord* record : m_results.ById()) {
            if (record->hitCount == 0) {
                m_results.erase(record->id);
                continue;
            }
            // The share of terms that reached the record, rounded down: 2 of 3 gives 66, 1 of 3
            // gives 33.
            record->score =
                termCount ? static_cast<int32_t>(static_cast<int64_t>(record->hitCount) * 100 / termCount) : 0;
            ranking.push_back(record);
        }
        // Being stable, the sort leaves records with equal hit counts in the order of ById.
        std::stable_sort(ranking.begin(), ranking.end(),
                         [](const ResultRecord* a, const ResultRecord* b) { return a->hitCount > b->hitCount; });
        resultCount = static_cast<uint32_t>(ranking.size());
        const size_t keep = maxResultSize < 0 ? 0 : static_cast<size_t>(maxResultSize);
        if (ranking.size() > keep) {
            // The ids are read through the pointers before the records go; the resize then drops
            // the pointers to erased records.
            for (size_t i = keep; i < ranking.size(); ++i) m_results.erase(ranking[i]->id);
            ranking.resize(keep);
        }
        // Must be read before m_merged is cleared. m_results is kept, because ranking points into
        // it.
        linesScanned = m_linesScanned + static_cast<uint32_t>(m_merged.size());
        m_merged.clear();
        m_codec.ClearSearchSets();
        m_codec.SetFilter(nullptr, 0);
        return S_OK;
    }

protected:
    void ExtractKey(const unsigned char* buffer, uint32_t start, uint32_t end, std::string& key) const override
    {
        IndexLineCodec::ReadStoredKeyword(buffer, start, end, key);
    }

private:
    // Folds ASCII letters only; bytes such as 0xE9 compare as they are.
    static char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
    static std::string Stored(std::string text)
    {
        std::replace(text.begin(), text.end(), ':', kColonStandIn);
        return text;
    }
    static std::string Shown(std::string text)
    {
        std::replace(text.begin(), text.end(), kColonStandIn, ':');
        return text;
    }
    static bool ContainsNoCase(const std::string& text, const std::string& needle)
    {
        if (needle.size() > text.size()) return false;
        for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
            size_t j = 0;
            while (j < needle.size() && Fold(text[i + j]) == Fold(needle[j])) ++j;
            if (j == needle.size()) return true;
        }
        return false;
    }
    // True also when the keyword is the shorter one. For the term "pipes" the keyword "pipe"
    // agrees, so a scan goes on past it, but callers test the length before taking it as a match.
    static bool AgreesOverShorter(const std::string& keyword, const std::string& term)
    {
        const size_t n = std::min(keyword.size(), term.size());
        for (size_t i = 0; i < n; ++i)
            if (Fold(keyword[i]) != Fold(term[i])) return false;
        return true;
    }

    HRESULT WordSearch(const std::string& term, int kind, bool restrict)
    {
        if (term.empty()) return S_OK;
        ++m_linesScanned;
        // The limit counts from the results present when the term starts, and is tested after a
        // whole line is merged. With lines of 1000 new ids each, the third brings 3000 and ends
        // the scan. Excluded terms have no limit.
        const size_t cap = m_results.size() + 2500;
        Locate(term);
        std::string keyword;
        for (;;) {
            uint32_t s = 0, e = 0;
            CurrentLineBounds(s, e);
            if (s == kNoLine) break;
            KeyOfLine(s, e, keyword);
            const bool matches = AgreesOverShorter(keyword, term);
            if (matches && keyword.size() >= term.size()) MergeHit(term, keyword, kind, restrict, s, e);
            if (kind != -1 && m_results.size() > cap) break;
            // Lines are in key order, so those beginning with the term lie together and the first
            // that disagrees ends the scan.
            if (!matches || MoveToNextLine() == kNoLine) break;
        }
        return S_OK;
    }

    HRESULT PhraseSearch(const std::string& phrase, int kind, bool restrict)
    {
        std::vector<std::string> words;
        size_t i = 0;
        // Splits at spaces; several in a row give no empty words. A phrase without words leaves
        // counts empty and finds nothing.
        while (i < phrase.size()) {
            const size_t space = phrase.find(' ', i);
            const size_t end = space == std::string::npos ? phrase.size() : space;
            if (end > i) words.push_back(phrase.substr(i, end - i));
            i = end + 1;
        }
        std::map<uint32_t, uint32_t> counts;
        for (uint32_t k = 0; k < words.size(); ++k) PhraseWordScan(words[k], k + 1, counts);
        std::string keyword;
        for (const auto& [offset, count] : counts) {
            // A full count shows that the first and the last word reached the line, not that those
            // between did. The text comparison below decides: "steel, black pipe" is reached by
            // both words of "black steel" but does not contain the phrase.
            if (count != words.size()) continue;
            const uint32_t e = LineEndOf(offset);
            KeyOfLine(offset, e, keyword);
            if (ContainsNoCase(keyword, phrase)) MergeHit(phrase, keyword, kind, restrict, offset, e);
        }
        return S_OK;
    }

    void PhraseWordScan(const std::string& word, uint32_t position, std::map<uint32_t, uint32_t>& counts)
    {
        Locate(word);
        std::vector<uint32_t> reached;
        std::string keyword;
        for (;;) {
            uint32_t s = 0, e = 0;
            CurrentLineBounds(s, e);
            if (s == kNoLine) break;
            KeyOfLine(s, e, keyword);
            const bool matches = AgreesOverShorter(keyword, word);
            if (matches && keyword.size() >= word.size()) {
                // A word line yields the offsets of the keyword lines it lists, a keyword line its
                // own offset, so counts is always keyed by keyword lines.
                if (m_view[s] & kWordLineFlag) {
                    if (!m_codec.IsExcludedLine(s)) {
                        uint32_t tailStart = 0, tailEnd = 0;
                        IndexLineCodec::TailBounds(m_view, s, e, tailStart, tailEnd);
                        for (uint32_t pos = tailStart; pos + kTargetSize <= tailEnd; pos += kTargetSize)
                            reached.push_back(IndexLineCodec::GetPackedDecimal32(5, pos, m_view));
                    }
                } else {
                    reached.push_back(s);
                }
            }
            if (!matches || MoveToNextLine() == kNoLine) break;
        }
        // The first word sets the candidates. Later words only raise the count of lines already
        // there, so a line the first word missed cannot enter.
        if (position == 1) {
            counts.clear();
            for (uint32_t a : reached) counts[a] = 1;
            return;
        }
        for (uint32_t a : reached)
            if (auto it = counts.find(a); it != counts.end()) it->second = position;
    }

    // Merges one line and credits its ids to the term. For a word line it calls itself on each
    // keyword line listed, passing the original term on, so the hit belongs to the searched word
    // while the keyword recorded is the full one.
    void MergeHit(const std::string& term, const std::string& keyword, int kind, bool restrict, uint32_t start,
                  uint32_t end)
    {
        bool wordLine = false, sku = false;
        if (m_codec.MergeHitLine(m_view, start, end, m_results, m_merged, kind == -1, restrict, wordLine, sku)) return;
        uint32_t first = 0, last = 0;
        if (!m_merged.Range(start, first, last)) return;
        if (wordLine) {
            std::string target;
            // Targets are read by index each time round, since the nested call merges further
            // lines into the same m_merged.
            for (uint32_t i = first; i < last; ++i) {
                const uint32_t v = m_merged.Value(i);
                const uint32_t e = LineEndOf(v);
                KeyOfLine(v, e, target);
                MergeHit(term, target, kind, restrict, v, e);
            }
            return;
        }
        // Excluded terms leave no keywords or hits on records.
        if (kind == -1) return;
        const std::string shown = Shown(keyword), word = Shown(term);
        for (uint32_t i = first; i < last; ++i) {
            ResultRecord* record = m_results.Find(m_merged.Value(i));
            // An id merged from the line need not have a record; such ids are passed over.
            if (record == nullptr) continue;
            auto& keywords = record->matchedKeywords;
            // A keyword is listed once per record. If its SKU and bookmark lines both hold the id,
            // the offset of the line merged last stays.
            if (auto it = keywords.find(std::string_view(shown)); it != keywords.end()) it->second = start;
            else keywords.emplace(std::pmr::string(shown, keywords.get_allocator()), start);
            auto& words = record->matchedWords;
            // A term counts once per record, however many lines lead to it: "valve" reaching an id
            // through "gate valve" and "valve" gives hitCount 1. This keeps scores within 100.
            if (words.find(std::string_view(word)) == words.end()) {
                words.emplace(std::pmr::string(word, words.get_allocator()));
                ++record->hitCount;
            }
        }
    }

    const uint8_t* m_view;
    IndexLineCodec m_codec;
    ResultMap m_results;
    // For each merged line, by its start offset: target offsets for a word line, ids for a keyword
    // line.
    MergedLinesMap m_merged;
    // Goes up by one for each non-empty term run by WordSearch, not for each line read; Search
    // adds the number of merged lines.
    uint32_t m_linesScanned = 0;
};

} // namespace bookindex_test
