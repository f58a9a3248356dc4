// The in-memory keyword index writer: collects keyword entries in key order and writes the
// whole index file in one pass when finalized.
#pragma once

#include "libs/bookindex/IndexLineCodec.h"
#include "platform/base/base.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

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
    // Creates the file (replacing an existing one when overwrite is set), locked
    // exclusively; false when it cannot be created.
    bool Create(const std::string& nativePath, bool overwrite);
    bool Write(const void* bytes, uint32_t length) override;
    bool Close() override;

private:
    bool Flush();
    int m_fd = -1;
    bool m_failed = false;
    std::string m_buffer;
};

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

private:
    static std::string StoredForm(const std::string& keyword);
    static std::string MakeKey(const std::string& storedKeyword, char kind);
    uint32_t GetOrdinal(const std::string& key);
    void RegisterWords(const std::string& storedKeyword, uint32_t ordinal);
    void AddWordEntry(const std::string& word, uint32_t ordinal);
    // Computes the line offsets; false when the file would not fit 32-bit offsets.
    bool BuildHeader(uint8_t header[16]);
    bool WriteLines();
    HRESULT FailFinalize(HRESULT hr);

    std::string m_header;
    std::unique_ptr<IndexOutput> m_output;
    std::string m_outputPath;
    std::map<std::string, IdPageTable, KeyLess> m_keywords;
    std::map<std::string, uint32_t, KeyLess> m_ordinals;
    std::map<uint32_t, uint32_t> m_ordinalOffsets;
    std::map<uint32_t, uint32_t> m_lineOffsets;
    std::map<std::string, uint32_t, KeyLess> m_userData;
    uint32_t m_ordinalCounter = 0;
    IndexLineCodec m_codec;
    uint32_t m_bookmarkCounter = 0;
};
