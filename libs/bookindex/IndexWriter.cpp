#include "libs/bookindex/IndexWriter.h"

#include "libs/bookindex/IndexError.h"
#include "libs/commonutil/GrowableBuffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace IndexFormat;

bool KeyLessNoCase(const std::string& a, const std::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// ---- IndexOutputFile ------------------------------------------------------------------

namespace {
constexpr size_t kOutputBufferSize = 64 * 1024;
}

IndexOutputFile::~IndexOutputFile()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool IndexOutputFile::Create(const std::string& nativePath, bool overwrite)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (!overwrite) flags |= O_EXCL;
    const int fd = ::open(nativePath.c_str(), flags, 0666);
    if (fd < 0) return false;
    // Not shared: refuse a file that somebody else holds, and truncate only once it is ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_failed = false;
    m_buffer.clear();
    m_buffer.reserve(kOutputBufferSize);
    return true;
}

bool IndexOutputFile::Flush()
{
    size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_failed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool IndexOutputFile::Write(const void* bytes, uint32_t length)
{
    if (m_fd < 0 || m_failed) return false;
    m_buffer.append(static_cast<const char*>(bytes), length);
    if (m_buffer.size() >= kOutputBufferSize) return Flush();
    return true;
}

bool IndexOutputFile::Close()
{
    if (m_fd < 0) return false;
    bool ok = !m_failed && Flush();
    if (::close(m_fd) != 0) ok = false;
    m_fd = -1;
    return ok;
}

// ---- IndexWriter ----------------------------------------------------------------------

IndexWriter::IndexWriter() = default;

IndexWriter::~IndexWriter()
{
    if (m_output) m_output->Close();
}

HRESULT IndexWriter::OpenFile(const std::string& path, bool overwrite)
{
    if (m_output) return E_FAIL;
    auto file = std::make_unique<IndexOutputFile>();
    const std::string native = platform::NativePath(path);
    if (native.empty() || !file->Create(native, overwrite)) return E_FAIL;
    m_output = std::move(file);
    m_outputPath = native;
    return S_OK;
}

HRESULT IndexWriter::OpenOutput(std::unique_ptr<IndexOutput> output, const std::string& path)
{
    if (m_output || !output) return E_FAIL;
    m_output = std::move(output);
    m_outputPath = path;
    return S_OK;
}

HRESULT IndexWriter::SetHeader(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr && length != 0) return E_INVALIDARG;
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (bytes[i] == 0x0D && bytes[i + 1] == 0x0A) return E_INVALIDARG;
    m_header.assign(reinterpret_cast<const char*>(bytes), length);
    return S_OK;
}

std::string IndexWriter::StoredForm(const std::string& keyword)
{
    std::string stored = keyword;
    for (char& c : stored)
        if (c == ':') c = kColonStandIn;
    return stored;
}

std::string IndexWriter::MakeKey(const std::string& storedKeyword, char kind)
{
    std::string key = storedKeyword;
    key += kKeySeparator;
    key += kind;
    return key;
}

HRESULT IndexWriter::AddEntry(const std::string& keyword, bool sku, uint32_t id, uint32_t page)
{
    if (keyword.empty() || keyword[0] == ' ' || id == 0) return E_INVALIDARG;
    // What the file cannot hold is refused here, before anything is recorded.
    if (keyword.size() > kMaxKeywordLength || id > kMaxId || page > kMaxPage) return E_INVALIDARG;
    if (keyword.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;

    const std::string key = MakeKey(StoredForm(keyword), sku ? kSkuKind : kBookmarkKind);
    auto line = m_keywords.find(key);
    if (line != m_keywords.end()) {
        auto idIt = line->second.find(id);
        if (idIt != line->second.end() && !idIt->second.count(page)) {
            std::set<uint32_t> pages = idIt->second;
            pages.insert(page);
            if (IndexLineCodec::CountPageItems(pages) > kMaxPageItems) return E_INVALIDARG;
        }
    }

    const uint32_t ordinal = GetOrdinal(key);
    m_keywords[key][id].insert(page);
    // The key as stored may carry the spelling added first; words come from this entry.
    RegisterWords(key.substr(0, key.size() - 2), ordinal);
    return S_OK;
}

uint32_t IndexWriter::GetOrdinal(const std::string& key)
{
    auto it = m_ordinals.find(key);
    if (it != m_ordinals.end()) return it->second;
    const uint32_t ordinal = ++m_ordinalCounter;
    m_ordinals.emplace(key, ordinal);
    return ordinal;
}

std::vector<std::string> IndexWriter::SplitRegisteredWords(const std::string& storedKeyword)
{
    std::string text = storedKeyword;
    for (char& c : text)
        if (c == kColonStandIn || c == ';' || c == '-' || c == '(' || c == ')') c = ' ';

    std::vector<std::string> words;
    bool skippedFirst = false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        std::string word = text.substr(start, i - start);
        if (i < text.size()) {
            // A word ended by a space: the first one is the keyword's own lead word.
            if (!skippedFirst) skippedFirst = true;
            else words.push_back(std::move(word));
        } else if (start > 0) {
            words.push_back(std::move(word));
        }
    }
    return words;
}

void IndexWriter::RegisterWords(const std::string& storedKeyword, uint32_t ordinal)
{
    for (const std::string& word : SplitRegisteredWords(storedKeyword)) AddWordEntry(word, ordinal);
}

void IndexWriter::AddWordEntry(const std::string& word, uint32_t ordinal)
{
    if (word.empty() || word[0] == ' ') return;
    m_keywords[MakeKey(word, kWordKind)][0].insert(ordinal);
}

HRESULT IndexWriter::SetUserData(const std::string& keyword, bool sku, uint32_t value)
{
    const std::string key = MakeKey(StoredForm(keyword), sku ? kSkuKind : kBookmarkKind);
    if (!m_keywords.count(key)) return E_INVALIDARG;
    m_userData[key] = value;
    return S_OK;
}

HRESULT IndexWriter::GetUserData(const std::string& keyword, bool sku, uint32_t& value) const
{
    const std::string key = MakeKey(StoredForm(keyword), sku ? kSkuKind : kBookmarkKind);
    auto it = m_userData.find(key);
    if (it == m_userData.end()) {
        value = 0;
        return S_FALSE;
    }
    value = it->second;
    return S_OK;
}

bool IndexWriter::KeywordExists(const std::string& keyword, int mode) const
{
    const std::string stored = StoredForm(keyword);
    const bool bookmark = m_keywords.count(MakeKey(stored, kBookmarkKind)) != 0;
    if (mode == 1) return bookmark;
    if (mode == 0 || mode == 2) return bookmark || m_keywords.count(MakeKey(stored, kSkuKind)) != 0;
    return false;
}

HRESULT IndexWriter::Abort()
{
    if (m_output) {
        m_output->Close();
        m_output.reset();
    }
    m_outputPath.clear();
    return S_OK;
}

HRESULT IndexWriter::ClearKeywords()
{
    m_keywords.clear();
    m_ordinals.clear();
    m_userData.clear();
    m_ordinalOffsets.clear();
    m_lineOffsets.clear();
    m_ordinalCounter = 0;
    return S_OK;
}

namespace {
uint64_t TailLength(const IdPageTable& ids, bool word)
{
    uint64_t length = 0;
    for (const auto& [id, set] : ids) {
        (void)id;
        if (word) length += static_cast<uint64_t>(kTargetSize) * set.size();
        else if (!set.empty())
            length += kIdHeaderSize + static_cast<uint64_t>(kPageItemSize) * IndexLineCodec::CountPageItems(set);
    }
    return length;
}
} // namespace

bool IndexWriter::BuildHeader(uint8_t header[16])
{
    m_ordinalOffsets.clear();
    m_lineOffsets.clear();
    uint64_t offset = static_cast<uint64_t>(m_header.size()) + 2 + kHeaderSize;
    uint32_t lineIndex = 0;
    for (const auto& [key, ids] : m_keywords) {
        const bool word = key.back() == kWordKind;
        if (offset > 0xFFFFFFFFull) return false;
        if (!word) {
            auto ordinal = m_ordinals.find(key);
            if (ordinal == m_ordinals.end()) return false;
            m_ordinalOffsets[ordinal->second] = static_cast<uint32_t>(offset);
            m_lineOffsets[lineIndex++] = static_cast<uint32_t>(offset);
        }
        offset += key.size() + 6 + TailLength(ids, word) + 2;
    }
    const uint64_t tableEnd = offset + 4ull * lineIndex;
    if (tableEnd > 0xFFFFFFFFull) return false;
    platform::WriteBE16(header, kHeaderSize);
    platform::WriteBE16(header + 2, kVersion);
    platform::WriteBE32(header + 4, lineIndex);
    platform::WriteBE32(header + 8, static_cast<uint32_t>(offset));
    platform::WriteBE32(header + 12, static_cast<uint32_t>(tableEnd));
    return true;
}

HRESULT IndexWriter::FailFinalize(HRESULT hr)
{
    m_output->Close();
    m_output.reset();
    if (!m_outputPath.empty()) ::unlink(m_outputPath.c_str());
    m_outputPath.clear();
    return hr;
}

bool IndexWriter::WriteLines()
{
    CGrowableBuffer tail(4096, 4096), keyword(600, 600), prefix(100, 100);
    uint64_t position = static_cast<uint64_t>(m_header.size()) + 2 + kHeaderSize;
    uint32_t lineIndex = 0;
    static const uint8_t crlf[2] = {0x0D, 0x0A};
    for (const auto& [key, ids] : m_keywords) {
        const char kind = key.back();
        const bool word = kind == kWordKind;
        if (!word) {
            // The offsets written into word lines and the table must be where the line lands.
            auto expected = m_lineOffsets.find(lineIndex++);
            if (expected == m_lineOffsets.end() || expected->second != position) ThrowIndexError(E_UNEXPECTED);
        }
        tail.ResetPosition(false);
        keyword.ResetPosition(false);
        prefix.ResetPosition(false);
        IndexLineCodec::EncodeIdRecords(ids, word, m_ordinalOffsets, tail);
        if (!IndexLineCodec::ScrambleKeyword(key, keyword, tail.GetData(), tail.GetSize()))
            ThrowIndexError(E_INVALIDARG);
        uint32_t userValue = 0;
        if (!word) {
            auto user = m_userData.find(key);
            if (user != m_userData.end()) userValue = user->second;
        }
        IndexLineCodec::EncodeLinePrefix(userValue, kind == kSkuKind, word, prefix);
        if (!m_output->Write(prefix.GetData(), prefix.GetSize()) ||
            !m_output->Write(keyword.GetData(), keyword.GetSize()) ||
            (tail.GetSize() && !m_output->Write(tail.GetData(), tail.GetSize())) || !m_output->Write(crlf, 2))
            return false;
        position += prefix.GetSize() + keyword.GetSize() + tail.GetSize() + 2;
    }
    CGrowableBuffer table(4096, 4096);
    for (const auto& [index, offset] : m_lineOffsets) {
        (void)index;
        IndexLineCodec::PutBigEndian(offset, 4, table);
        if (table.GetSize() >= 4096) {
            if (!m_output->Write(table.GetData(), table.GetSize())) return false;
            table.ResetPosition(false);
        }
    }
    return table.GetSize() == 0 || m_output->Write(table.GetData(), table.GetSize());
}

HRESULT IndexWriter::WriteFile()
{
    if (!m_output) return E_HANDLE;
    try {
        uint8_t header[16];
        if (!BuildHeader(header)) return FailFinalize(E_FAIL);
        static const uint8_t crlf[2] = {0x0D, 0x0A};
        if ((!m_header.empty() && !m_output->Write(m_header.data(), static_cast<uint32_t>(m_header.size()))) ||
            !m_output->Write(crlf, 2) || !m_output->Write(header, sizeof header))
            return FailFinalize(E_FAIL);
        if (!WriteLines()) return FailFinalize(E_FAIL);
    } catch (const CIndexException& e) {
        return FailFinalize(e.Code());
    } catch (...) {
        FailFinalize(E_FAIL);
        throw;
    }
    const bool closed = m_output->Close();
    m_output.reset();
    if (!closed) {
        if (!m_outputPath.empty()) ::unlink(m_outputPath.c_str());
        m_outputPath.clear();
        return E_FAIL;
    }
    m_outputPath.clear();
    return S_OK;
}
