// The in-memory keyword index writer: collects keyword entries in key order and writes the
// whole index file in one pass when finalized.
#pragma once

#include "libs/bookindex/FlatTables.h"
#include "libs/bookindex/IndexLineCodec.h"
#include "platform/base/base.h"

#include <cstdint>
#include <deque>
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
// folded text, sorts each key's references and writes every line in one pass. A file is
// written as a temporary file beside the target and renamed over it at the end, so a reader
// that has the old file mapped keeps its bytes, and a failed write leaves the old file as it
// was.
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
    HRESULT GetUserData(const std::string& keyword, bool sku, uint32_t& value) const;
    bool KeywordExists(const std::string& keyword, int mode) const;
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
        uint32_t textLength = 0;
        uint32_t ordinal = 0;   // keyword-line keys: order of first addition, from 1
        uint32_t userValue = 0;
        bool hasUserValue = false;
        uint32_t refCount = 0;       // references added, repeats included
        uint32_t lastRef = kNoRef;   // the key's newest reference in m_refs
        uint32_t refBegin = 0, refEnd = 0; // its sorted, distinct references in m_sorted (finalize)
        // Keys with many references: references per id, for the page-item limit.
        std::unique_ptr<FlatMap32> perId;
    };
    // One added entry: (id << 32) | page for a keyword line, the ordinal for a word line.
    struct Ref {
        uint64_t value;
        uint32_t key;
        uint32_t previous; // the key's reference before this one
    };

    std::string_view Text(const Key& key) const { return std::string_view(m_text).substr(key.textBegin, key.textLength); }
    static uint32_t HashNoCase(const char* text, size_t length);
    // m_scratch = keyword (':' as 0x02 when mapColons) + 0x01 + kind; returns its hash.
    uint32_t PrepareKey(std::string_view keyword, char kind, bool mapColons) const;
    // The key in m_scratch, or -1.
    int64_t FindPrepared(uint32_t hash) const;
    int64_t FindKey(const std::string& keyword, char kind) const;
    uint32_t AddPrepared(uint32_t hash);
    void AddRef(uint32_t key, uint64_t value);
    void GrowTable();
    bool PageWouldOverflow(Key& key, uint32_t id, uint32_t page);
    void RegisterWords(uint32_t key);
    void AddWordEntry(std::string_view word, uint32_t ordinal);
    // Sorts the keys and their references and computes every line offset; false when the
    // file would not fit 32-bit offsets.
    bool BuildHeader(uint8_t header[16]);
    bool WriteLines();
    void PrefetchInOrder(size_t position) const;
    HRESULT FailFinalize(HRESULT hr);
    void DiscardOutput();

    std::string m_header;
    std::unique_ptr<IndexOutput> m_output;
    std::string m_outputPath;     // removed when finalizing fails
    std::string m_targetPath;     // renamed to at the end when writing a temporary file
    bool m_removeTargetOnFailure = false;
    std::deque<Key> m_keys;        // grows without moving keys
    std::string m_text;            // the keys' texts, one after the other
    // Open addressing. A slot holds where its key's text is, so that a probe compares the
    // text without first loading the key.
    struct Slot {
        uint32_t hash = 0;
        uint32_t key = 0;       // key index + 1; 0 empty
        uint64_t text = 0;      // the key's textBegin << 16 | textLength
    };
    std::vector<Slot> m_table;
    std::vector<Ref> m_refs;       // in the order added
    std::vector<uint64_t> m_sorted; // references grouped by key in key order (finalize)
    std::vector<uint32_t> m_order; // key indexes in key order, made by finalize
    std::vector<uint32_t> m_ordinalOffsets; // ordinal -> line offset, made by finalize
    std::vector<uint32_t> m_lineOffsets;    // line index -> line offset, made by finalize
    uint32_t m_ordinalCounter = 0;
    uint32_t m_bookmarkCounter = 0;
    mutable std::string m_scratch;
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
