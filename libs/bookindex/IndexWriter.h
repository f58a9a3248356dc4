// The in-memory keyword index writer: collects keyword entries in key order and writes the
// whole index file in one pass when finalized.
#pragma once

#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/HugeVector.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Case-insensitive key order of index lines: ASCII letters folded, bytes unsigned, a
// prefix first.
bool KeyLessNoCase(const std::string& a, const std::string& b);

struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const { return KeyLessNoCase(a, b); }
};

// Where the writer's bytes go. Write and Close report failure instead of throwing.
class IndexOutput {
public:
    virtual ~IndexOutput() = default;
    virtual bool Write(const void* bytes, uint32_t length) = 0;
    virtual bool Close() = 0;
};

// A file created for the writer, written through a buffer.
class IndexOutputFile : public IndexOutput {
public:
    ~IndexOutputFile() override;
    // Creates the file (replacing an existing one when overwrite is set); false when it
    // cannot be created.
    bool Create(const std::string& nativePath, bool overwrite);
    bool Write(const void* bytes, uint32_t length) override;
    bool Close() override;
    // Takes an open descriptor to write to.
    void Adopt(int fd);

private:
    bool Flush();
    int m_fd = -1;
    bool m_failed = false;
    std::string m_buffer;
};

// Collects entries in a hash table of keys (compared case-insensitively, the first spelling
// kept) with each key's references in a flat list; finalize sorts the keys once on their
// folded text, sorts each key's references and writes every line in one pass. Added entries
// wait in a queue and are entered a batch at a time, fetching each entry's table slot, text
// and key ahead of use, so that a large index is not built one cache miss after another. A
// file is written as a temporary file beside the target and renamed over it at the end, so
// a reader that has the old file mapped keeps its bytes, and a failed write leaves the old
// file as it was.
class IndexWriter {
public:
    IndexWriter();
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    HRESULT OpenFile(const std::string& path, bool overwrite);
    // Takes an already created output; path is the file it writes, removed when finalizing
    // fails (empty: nothing to remove).
    HRESULT OpenOutput(std::unique_ptr<IndexOutput> output, const std::string& path);
    HRESULT SetHeader(const uint8_t* bytes, uint32_t length);
    HRESULT AddEntry(const std::string& keyword, bool sku, uint32_t id, uint32_t page);
    uint32_t NextBookmarkId() { return ++m_bookmarkCounter; }
    uint32_t CurrentBookmarkId() const { return m_bookmarkCounter; }
    HRESULT SetUserData(const std::string& keyword, bool sku, uint32_t value);
    HRESULT GetUserData(const std::string& keyword, bool sku, uint32_t& value);
    bool KeywordExists(const std::string& keyword, int mode);
    HRESULT WriteFile();
    HRESULT Abort();
    HRESULT ClearKeywords();

    bool IsFileOpen() const { return m_output != nullptr; }
    // Words of a keyword that get word lines (all but the first), in order.
    static std::vector<std::string> SplitRegisteredWords(const std::string& storedKeyword);
    // Calls word(std::string_view) for each of those words; separators are read as spaces.
    template <typename Word>
    static void ForEachRegisteredWord(std::string_view storedKeyword, Word&& word);

private:
    static constexpr uint32_t kNoRef = 0xFFFFFFFFu;
    struct Key {
        uint64_t textBegin = 0; // in m_text: stored keyword + 0x01 + kind, as first added
        uint32_t ordinal = 0;   // keyword-line keys: order of first addition, from 1
        uint32_t userValue = 0;
        uint32_t refCount = 0;       // references added, repeats included
        uint32_t lastRef = kNoRef;   // the key's newest reference in m_refs
        // Keys with many references: references per id, for the page-item limit (index + 1
        // in m_perId; 0 none).
        uint32_t perId = 0;
        uint16_t textLength = 0;     // at most the longest keyword + 2
        char kind = 0;               // the text's last byte
        bool hasUserValue = false;
    };
    // One added entry: (id << 32) | page for a keyword line, the ordinal for a word line.
    struct Ref {
        uint64_t value;
        uint32_t key;
        uint32_t previous; // the key's reference before this one
    };

    // A word line's reference: the ordinal of the keyword line that holds the word.
    struct WordRef {
        uint32_t ordinal;
        uint32_t key;
    };

    // An entry waiting to be entered: its prepared key text in the queue's text.
    struct Pending {
        uint64_t value;
        uint32_t hash;
        uint32_t textBegin;
        uint32_t textLength;
    };
    struct Queue {
        std::vector<Pending> entries;
        std::string text;
        void Clear()
        {
            entries.clear();
            text.clear();
        }
    };

    std::string_view Text(const Key& key) const { return std::string_view(m_text.data() + key.textBegin, key.textLength); }
    static uint32_t HashNoCase(const char* text, size_t length);
    // Appends keyword (':' as 0x02 when mapColons) + 0x01 + kind to out; returns its hash.
    static uint32_t PrepareKey(std::string_view keyword, char kind, bool mapColons, std::string& out);
    // The key with this prepared text, or -1.
    int64_t FindPrepared(uint32_t hash, const char* text, size_t length) const;
    int64_t FindKey(const std::string& keyword, char kind);
    uint32_t AddPrepared(uint32_t hash, const char* text, size_t length);
    void AddRef(uint32_t key, uint64_t value);
    void GrowTable();
    // Makes the table from the keys when finalizing has taken its memory.
    void EnsureTable();
    // Gives array the memory of a spare (an outgrown table, or an array finalizing is done with)
    // when it has room for fewer than count values: pages already in place instead of new ones.
    template <typename T>
    void FromSpares(HugeVector<T>& array, size_t count);
    template <typename T>
    void ToSpares(HugeVector<T>& array);
    bool PageWouldOverflow(Key& key, uint32_t id, uint32_t page);
    void RegisterWords(uint32_t key);
    // Enters every queued entry, then the words of the keys they created.
    void Flush();
    // Enters a queue in order; keyword entries create keys with ordinals and queue their words.
    void Enter(Queue& queue, bool words);
    // An upper bound on the references a key has for an id: one saturating counter per hash
    // bucket of (key, id). Below the page-item limit, an entry cannot overflow its line.
    uint8_t& PairCount(uint32_t hash, uint32_t id);
    // Sorts the keys and their references and computes every line offset; false when the
    // file would not fit 32-bit offsets.
    bool BuildHeader(uint8_t header[16]);
    // Fills m_lines in key order, each line's references placed (empty), and next with each
    // key's first reference place.
    void SortKeys(HugeVector<uint32_t>& next);
    // Writes the word postings file beside the finished index; false when it could not.
    bool WriteWordPostings(const std::string& indexPath, uint32_t lineCount, uint32_t tableStart);
    bool WriteLines();
    HRESULT FailFinalize(HRESULT hr);
    void DiscardOutput();

    std::string m_header;
    std::unique_ptr<IndexOutput> m_output;
    std::string m_outputPath;     // removed when finalizing fails
    std::string m_targetPath;     // renamed to at the end when writing a temporary file
    bool m_removeTargetOnFailure = false;
    HugeVector<Key> m_keys;
    HugeVector<char> m_text;       // the keys' texts, one after the other
    std::vector<std::unique_ptr<FlatMap32>> m_perId;
    // Open addressing on the keys' hashes; a probe compares a key's text only when the hashes
    // are equal.
    struct Slot {
        uint32_t hash = 0;
        uint32_t key = 0;       // key index + 1; 0 empty
    };
    HugeVector<Slot> m_table;
    static constexpr size_t kSpareBytes = size_t(256) << 10;
    std::vector<HugeVector<Slot>> m_spares; // memory for finalizing's arrays, dropped when done
    HugeVector<Ref> m_refs;        // keyword and SKU lines' references, in the order added
    HugeVector<WordRef> m_wordRefs; // word lines' references, in the order added
    // Keyword and SKU lines' references grouped by key in key order (finalize), followed by the
    // word lines' targets (ordinals) grouped likewise at m_wordTargets, 4 bytes each.
    HugeVector<uint64_t> m_sorted;
    uint32_t* m_wordTargets = nullptr;
    // A key's line in key order (finalize): its references are m_sorted[refBegin, refEnd)
    // (m_wordTargets' for a word line), sorted and without repeats once the layout has been
    // computed.
    struct Line {
        uint64_t textBegin;
        uint32_t textLength, ordinal, userValue, refBegin, refEnd;
        char kind;
    };
    HugeVector<Line> m_lines;
    HugeVector<uint32_t> m_ordinalOffsets; // ordinal -> line offset, made by finalize
    HugeVector<uint32_t> m_lineOffsets;     // line index -> line offset, made by finalize
    // For the word postings file: keyword line index by ordinal and each keyword line's place
    // in m_lines; the word lines that get a section.
    HugeVector<uint32_t> m_ordinalLines;
    HugeVector<uint32_t> m_keywordLineAt;
    struct SideWord {
        uint32_t at;                        // in m_lines
        uint32_t offset = 0, lineEnd = 0;   // where the line landed
    };
    std::vector<SideWord> m_sideWords;
    uint32_t m_tableStart = 0;
    uint32_t m_ordinalCounter = 0;
    uint32_t m_bookmarkCounter = 0;
    Queue m_queue;                 // keyword entries not yet entered
    Queue m_words;                 // words of new keys, entered after them
    std::vector<uint8_t> m_pairCounts;
    std::string m_scratch;
    std::string m_wordScratch;
};

template <typename Word>
void IndexWriter::ForEachRegisteredWord(std::string_view text, Word&& word)
{
    auto separator = [](char c) {
        return c == ' ' || c == IndexFormat::kColonStandIn || c == ';' || c == '-' || c == '(' || c == ')';
    };
    bool skippedFirst = false;
    size_t i = 0;
    while (i < text.size()) {
        if (separator(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        if (i < text.size()) {
            // A word ended by a separator: the first one is the keyword's own lead word.
            if (!skippedFirst) skippedFirst = true;
            else word(text.substr(start, i - start));
        } else if (start > 0) {
            word(text.substr(start, i - start));
        }
    }
}
