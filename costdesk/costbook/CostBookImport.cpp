/*
 * Compiles a costbook source, an index file and a labor file into one binary book, with a separate
 * keyword index, an error listing and optional XML. Start opens the files; Step is then called
 * until it returns false, and m_state picks a bounded piece of work for each call: read the
 * header, count lines, translate them, finalize. The book is laid out as header, records, page
 * table, index entries, labor entries and record table, and the header is written again at the end
 * with the offsets gathered on the way. The book and the index stay under temporary identities
 * until Finish names them; Abort discards them.
 */
#include "costdesk/costbook/CostBookImport.h"

#include "costdesk/paragraphs/DocumentCipher.h"
#include "costdesk/paragraphs/DocumentServices.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/Paragraph.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphTypes.h"
#include "costdesk/model/TaggedLines.h"
#include "libs/bookindex/IndexCreation.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/base/base.h"
#include "platform/file/read.h"
#include "platform/file/save.h"
#include "platform/ui/ui.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <filesystem>

namespace ui = platform::ui;

namespace {

constexpr int kLineLimit = 4096; // 4095 characters and the terminator
// Lines handled by one Step while counting (500) and while translating (100), so that control
// returns to the caller between batches. An index file of 1200 lines is counted in three calls:
// 500, 500, then 200 and the end of the file.
constexpr int kCountLines = 500;
constexpr int kTranslateLines = 100;
constexpr size_t kStreamBuffer = 8096;

// The order must match HeaderKey below, because HeaderKeyOf returns a position in this table and
// ProcessHeaderLine switches on it as a HeaderKey. Keys are compared as prefixes, so a new key
// must not begin with an earlier one or it would be taken for that one.
const char* const kHeaderKeys[] = {"BOOKSIG", "LONGTITLE", "BOOKCODE", "BOOKTYPE", "ISBN", "ICON",
                                   "FIRSTPAGE", "HELPPAGE", "BOOKVER", "YEAR", "FAMILY", "MATRIX_ID",
                                   "ADD_IN_ID", "ADD_IN_DATA", "EXTRA_ATTRIBUTES", "COMMENTS", "ENCRYPTED",
                                   "ENDHDR"};
enum HeaderKey {
    KeyBookSig, KeyLongTitle, KeyBookCode, KeyBookType, KeyIsbn, KeyIcon, KeyFirstPage, KeyHelpPage,
    KeyBookVer, KeyYear, KeyFamily, KeyMatrixId, KeyAddInId, KeyAddInData, KeyExtraAttributes, KeyComments,
    KeyEncrypted, KeyEndHdr
};

const char kUndecipherable[] = "Input file contained undecipherable data.  See Error file %s for details.";

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring call uses up its argument list, so it runs on a copy and leaves args for the
    // real formatting.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the string's own terminator slot, where vsnprintf puts its closing zero. A
    // measuring error gives n below zero, and the result is then an empty string.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, args);
    va_end(args);
    return out;
}

// The C library's decimal reading: leading blanks, a sign, digits; 0 when there are none.
long long LeadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would match at every position
// and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string TrimRightBlanksTabs(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// An output file without a name in the folder of target: a killed run leaves nothing behind.
// Falls back to a named temporary where the file system has no unnamed files, or when the writer
// must reach the file by a path in that folder (the index writer replaces its file by renaming a
// finished copy over it, which an unnamed file cannot take).
int CreateUnnamedFile(const std::string& target, std::string& openPath, std::string& namedTemp,
                      bool allowUnnamed = true)
{
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    // A target without a folder part has an empty parent path, which open would refuse; the
    // current folder is meant.
    if (folder.empty()) folder = ".";
    int fd = allowUnnamed ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644) : -1;
    if (fd >= 0) {
        // The file has no name, but a class that opens by path can still reach it through the
        // descriptor's entry in /proc. That works while the descriptor stays open, so the caller
        // must keep it until the file is linked or given up.
        openPath = "/proc/self/fd/" + std::to_string(fd);
        namedTemp.clear();
        return fd;
    }
    // The temporary stands beside the target because a rename cannot cross file systems. mkstemp
    // replaces the six X characters in place, so pattern holds the real name afterwards.
    std::string pattern = target + ".XXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd < 0) return -1;
    ::fchmod(fd, 0644);
    // A filled namedTemp tells LinkUnderName to rename, and DiscardOutputs to remove, this file;
    // an empty one means that there is no name to clean up.
    openPath = namedTemp = pattern;
    return fd;
}

// Gives the unnamed file its target name, replacing what was there in one step.
bool LinkUnderName(int fd, const std::string& namedTemp, const std::string& target)
{
    if (!namedTemp.empty()) return std::rename(namedTemp.c_str(), target.c_str()) == 0;
    static std::atomic<unsigned> counter{0};
    // linkat refuses a name that already exists, so the file is first linked under a spare name
    // and then renamed over the target. The process number and the counter keep two links to the
    // same target from choosing the same spare name.
    std::string temp = target + ".link" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be
    // linked instead of the file behind it.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// The compiled book's file. The archive is flushed once per record to learn the record's offset;
// that hands the bytes to this file, which gathers them and writes them in large pieces, and knows
// its position without asking the system. The book is synced to the disk once, at the end.
class CCostBookImport::COutputFile : public CFile {
public:
    // Size at which gathered bytes go to the file. The test comes after the append, so one write
    // may be larger than this.
    static constexpr size_t kPiece = 64 * 1024;

    void Write(const void* buffer, UINT count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // The position counts bytes that are still pending, so GetPosition tells where the next
        // byte will land in the finished file, not how much has reached it.
        m_pending.insert(m_pending.end(), bytes, bytes + count);
        m_position += count;
        if (m_pending.size() >= kPiece) Drain();
    }
    UINT Read(void* buffer, UINT count) override
    {
        // Reading, seeking, measuring and resizing work on the real file, so pending bytes must be
        // written first or they would end up at the wrong place or be left out of the length.
        Drain();
        UINT n = CFile::Read(buffer, count);
        m_position += n;
        return n;
    }
    ULONGLONG Seek(LONGLONG offset, UINT from) override
    {
        Drain();
        m_position = CFile::Seek(offset, from);
        return m_position;
    }
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override
    {
        // The const cast is needed because asking for the length may have to write the pending
        // bytes; the logical contents and m_position do not change.
        const_cast<COutputFile*>(this)->Drain();
        return CFile::GetLength();
    }
    void SetLength(ULONGLONG length) override
    {
        Drain();
        CFile::SetLength(length);
    }
    // Does nothing on purpose: TranslateLine flushes the archive before each record, and passing
    // that on would undo the gathering. Sync is the call that reaches the disk.
    void Flush() override {}
    void Close() override
    {
        Drain();
        CFile::Close();
    }
    void Abort() override
    {
        // Pending bytes are dropped, since the file is being given up and a write could fail
        // again.
        m_pending.clear();
        CFile::Abort();
    }
    void Sync()
    {
        Drain();
        CFile::Flush();
    }

private:
    void Drain()
    {
        if (m_pending.empty()) return;
        std::vector<uint8_t> bytes;
        // The bytes leave m_pending before the write, so if the write throws, a later Drain from
        // Close or Seek does not write the same bytes a second time.
        bytes.swap(m_pending);
        CFile::Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }

    // Bytes accepted by Write but not yet handed to CFile, in file order; they belong directly
    // behind the real file position.
    std::vector<uint8_t> m_pending;
    ULONGLONG m_position = 0;
};

// ---- source text files ----

bool CSourceTextFile::Open(const std::string& path)
{
    Close();
    m_file = platform::file::OpenStreamForReading(platform::NativePath(path));
    if (!m_file) return false;
    // The buffer has to be set before the stream is first read or positioned.
    std::setvbuf(m_file, nullptr, _IOFBF, kStreamBuffer);
    std::fseek(m_file, 0, SEEK_END);
    m_length = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    // ftell gives -1 for a stream that cannot be positioned; such an input counts as having length
    // 0 in the progress sum.
    if (m_length < 0) m_length = 0;
    if (m_length > kMaxBytes) {
        Close();
        // Set after Close, because fclose may change errno and Start reads it to report the cause.
        errno = EFBIG;
        return false;
    }
    return true;
}

void CSourceTextFile::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

// Returns one line with its '\n', or false at the end of the file. A line longer than the buffer
// comes back in several pieces of up to 4095 characters, of which the last alone ends in '\n';
// CountSourceLine relies on this. A final line without a line end is returned as it is.
bool CSourceTextFile::ReadLine(std::string& line)
{
    line.clear();
    if (!m_file) return false;
    char buffer[kLineLimit];
    if (!std::fgets(buffer, sizeof buffer, m_file)) return false;
    line.assign(buffer);
    // Text mode: CR LF is read as LF.
    if (line.size() >= 2 && line[line.size() - 1] == '\n' && line[line.size() - 2] == '\r')
        line.erase(line.size() - 2, 1);
    return true;
}

long CSourceTextFile::GetPosition() const { return m_file ? std::ftell(m_file) : 0; }

void CSourceTextFile::Seek(long position)
{
    if (m_file) std::fseek(m_file, position, SEEK_SET);
}

// ---- engine ----

CCostBookImport::CCostBookImport() = default;

// The index writer goes first, because its failure is written to the error listing that CloseFiles
// closes. After a completed run most of these calls find nothing left to do.
CCostBookImport::~CCostBookImport()
{
    DestroyIndexWriter();
    if (m_xml) m_xml->Close();
    CloseFiles();
    DiscardOutputs();
    if (m_prototypes) DestroyParagraphPrototypes();
}

std::string CCostBookImport::ErrorListingPathOf(const std::string& output)
{
    std::string path = output;
    ForceExt(path, ".err", ".er1");
    return path;
}

std::string CCostBookImport::IndexPathOf(const std::string& output)
{
    std::string path = output;
    ForceExt(path, ".idx");
    return path;
}

std::string CCostBookImport::XmlPathOf(const std::string& output) { return output + ".xml"; }

// Undoes a Start that failed or was refused, whatever point it had reached, and clears the source
// and output paths in the settings. Each helper checks what is really open, so it can be called
// after the first step as well as after the last.
void CCostBookImport::Abandon()
{
    m_settings.InputTextFile.clear();
    m_settings.OutputCBKFile.clear();
    DestroyIndexWriter();
    CloseFiles();
    DiscardOutputs();
    if (m_prototypes) DestroyParagraphPrototypes();
    m_prototypes = false;
}

bool CCostBookImport::Start()
{
    if (!CreateParagraphPrototypes()) {
        DestroyParagraphPrototypes();
        return false;
    }
    // Remembered so that the prototypes are destroyed once: each later cleanup tests the flag
    // first.
    m_prototypes = true;
    // The settings source works on a copy, which is taken over when it agrees; a refusal leads to
    // Abandon instead.
    CImportSettings settings = m_settings;
    if (!m_settingsSource || !m_settingsSource(settings)) {
        Abandon();
        return false;
    }
    m_settings = settings;
    // Each file written through a symbolic link replaces the file the link names; the link stays.
    const std::string output = platform::file::FileALinkNames(platform::NativePath(m_settings.OutputCBKFile));

    if (m_settings.IncludeXML) {
        m_xmlPath = XmlPathOf(platform::NativePath(m_settings.OutputCBKFile));
        m_xml = std::make_unique<CCostBookXmlExport>();
        m_xml->Open(m_xmlPath);
    }
    const std::string named = platform::NativePath(m_settings.OutputCBKFile);
    m_errorPath = ErrorListingPathOf(named);
    // The finished index is renamed over this path, and a rename would replace a symbolic link
    // instead of the file it names. The link is therefore resolved here, as it is for the book's
    // own path above.
    m_indexPath = platform::file::FileALinkNames(IndexPathOf(named));

    // Each file is opened in turn, so that a failure names the one that failed and why.
    std::string outputOpen, outputTemp, failed, causeText;
    int cause = 0;
    const auto fail = [&](const char* what, const std::string& path) {
        // errno is read before anything else runs, since building the text could change it.
        cause = errno;
        failed = Format("%s %s", what, path.c_str());
    };
    // An input that did not open: what stands there, in words (a folder, a pipe, a broken link).
    const auto failReading = [&](const char* what, const std::string& path) {
        fail(what, path);
        platform::file::ReadRefusal refusal;
        const int fd = platform::file::OpenForReading(platform::NativePath(path), &refusal);
        struct stat st {};
        // A file that opens here but was refused by m_source.Open may have exceeded kMaxBytes, so
        // its size is tested. If nothing more precise is found, causeText stays empty and the
        // message falls back on the saved errno.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > CSourceTextFile::kMaxBytes)
            causeText = Format("too large for %s (%lld bytes, at most %ld)", what, static_cast<long long>(st.st_size),
                               CSourceTextFile::kMaxBytes);
        if (fd >= 0) ::close(fd);
        else if (!refusal.standing.empty()) causeText = platform::file::RefusalCause(refusal);
    };
    if (!m_source.Open(m_settings.InputTextFile)) {
        failReading("the costbook source", m_settings.InputTextFile);
    } else if (!m_index.Open(m_settings.InputIndexFile)) {
        failReading("the index file", m_settings.InputIndexFile);
    } else if (!m_labor.Open(m_settings.InputLaborFile)) {
        failReading("the labor file", m_settings.InputLaborFile);
    } else if ((m_outputFd = CreateUnnamedFile(output, outputOpen, outputTemp)) < 0) {
        fail("the costbook", output);
    } else {
        // Stored in the member before the next step that can fail, so that Abandon finds and
        // removes a named temporary.
        m_outputTemp = outputTemp;
        m_output = std::make_unique<COutputFile>();
        // This opens the file a second time through its path. Closing m_output later leaves
        // m_outputFd open, and Finish needs that descriptor to give the book its name.
        if (!m_output->Open(outputOpen, CFile::modeReadWrite | CFile::typeBinary)) {
            fail("the costbook", output);
        } else if (!(m_errorFile = std::fopen(m_errorPath.c_str(), "w"))) {
            fail("the error listing", m_errorPath);
        } else {
            std::setvbuf(m_errorFile, nullptr, _IOFBF, kStreamBuffer);
        }
    }
    if (!failed.empty()) {
        ui::MessageBox(Format("Unable to open %s (%s).  Check the file name, that the file can be read and that "
                              "the output folder can be written and has disk space, and retry.  Aborting "
                              "translation...",
                              failed.c_str(),
                              !causeText.empty() ? causeText.c_str() : cause ? std::strerror(cause) : "unknown cause"));
        Abandon();
        return false;
    }
    m_state = StateInitializing;

    DWORD handle = CreateIndexer();
    if (handle == 0) {
        ui::MessageBox("Unable to Create indexer.");
        Abandon();
        return false;
    }
    // A negative m_indexWriter means no writer. From here on cleanup has to destroy this one.
    m_indexWriter = handle;
    std::string indexOpen, indexTemp;
    // Unnamed files are not allowed here because the index writer needs a path in the folder that
    // it can rename over. The temporary name is stored before the test so that a failure below
    // still removes the file.
    m_indexFd = CreateUnnamedFile(m_indexPath, indexOpen, indexTemp, false);
    m_indexTemp = indexTemp;
    if (m_indexFd < 0 || FAILED(CreateNewIndexFileA(handle, indexOpen, true))) {
        ui::MessageBox(Format("Unable to create Index File: %s", m_indexPath.c_str()));
        Abandon();
        return false;
    }
    return true;
}

std::string CCostBookImport::GetStateText() const
{
    switch (m_state) {
    case StateInitializing: return "Initializing";
    case StateCountingRecords: return "Counting Records";
    case StateCountingIndex: return "Counting Index";
    case StateCountingLabor: return "Counting Labor";
    case StateTranslatingRecords: return "Translating Records";
    case StateTranslatingIndex: return "Translating Index";
    case StateTranslatingLabor: return "Translating Labor";
    case StateFinalizingCostbook: return "Finalizing Costbook";
    case StateFinalizingIndex: return "Finalizing Index...Please Wait";
    case StateDone: return "Done";
    case StateAborting: return "Aborting";
    default: return "** ERROR - INVALID STATE **";
    }
}

// Gives 0 to 100. Counting takes the first ten points, measured by bytes read in the three inputs;
// translating takes the other ninety, measured by items written.
int CCostBookImport::GetProgress() const
{
    switch (m_state) {
    case StateInitializing: return 0;
    case StateCountingRecords:
    case StateCountingIndex:
    case StateCountingLabor: {
        // With inputs of 800, 150 and 50 bytes and 500 bytes of the source read, 500 * 10 / 1000
        // gives 5. Empty inputs give 10, which also avoids a division by zero.
        long long length = static_cast<long long>(m_source.GetLength()) + m_index.GetLength() + m_labor.GetLength();
        long long position = static_cast<long long>(m_source.GetPosition()) + m_index.GetPosition() + m_labor.GetPosition();
        return length > 0 ? static_cast<int>(position * 10 / length) : 10;
    }
    case StateTranslatingRecords:
    case StateTranslatingIndex:
    case StateTranslatingLabor: {
        long long lines = static_cast<long long>(m_recordLineCount) + m_indexLineCount + m_laborLineCount;
        // Nothing to translate: the stage is as good as finished.
        if (lines <= 0) return 100;
        // With 200 lines and item 50, 50 * 90 / 200 + 10 gives 32. Item numbers start at 1, so
        // after the last of 50 good lines m_itemNumber is 51 and the formula gives 101; hence the
        // limit below.
        long long p = static_cast<long long>(m_itemNumber) * 90 / lines + 10;
        return static_cast<int>(std::min<long long>(p, 100));
    }
    case StateFinalizingCostbook:
    case StateFinalizingIndex:
    case StateDone:
    case StateAborting: return 100;
    default: return 0;
    }
}

// Does one piece of work and returns true while there is more to do. False means finished or
// aborted, and m_state tells which. Exceptions from the stages end here, so stage code may throw
// on a write failure without cleaning up itself.
bool CCostBookImport::Step()
{
    try {
        switch (m_state) {
        case StateInitializing: {
            m_lineNumber = 0;
            m_lineEnded = true;
            ReadHeader();
            if (m_state == StateAborting) return false;
            // Encryption asked for by the source also needs this machine setting. Without it both
            // m_encrypted and the header flag are cleared, as the two must agree, and the user may
            // still cancel.
            if (m_encrypted && DocumentServices().GetMachineProfileInt("Settings", "CreateUBKFormat", 0) == 0) {
                m_encrypted = false;
                m_header.Book().ClearFlagBits(CCostbookSection::kEncipheredFlag);
                if (ui::MessageBox("The costbook will be compiled unencrypted.", std::string(),
                                   ui::MB_OKCANCEL | ui::MB_ICONSTOP) == ui::IDCANCEL) {
                    Abort();
                    return true; // the next step finds the run aborting
                }
            }
            // This first header reserves the space at the start of the book, and the records
            // follow it. Its offsets and counts are not known yet; FinalizeCostbook writes it
            // again in the same place, so its length must not change in between.
            m_output->SeekToBegin();
            if (!m_header.Write(*m_output, m_encrypted)) throw CFileException(CFileException::hardIO);
            // The first byte behind the ENDHDR line. Counting starts here and StepCountRecords
            // returns here, so translation sees the same lines that were counted.
            m_headerEnd = m_source.GetPosition();
            m_recordLineCount = m_laborLineCount = m_indexLineCount = 0;
            m_itemNumber = 0;
            m_currentPage = 0;
            m_skuCount = 0;
            m_currentBlock = 0;
            m_state = StateCountingRecords;
            return true;
        }
        case StateCountingRecords: return StepCountRecords();
        case StateCountingIndex: return StepCountIndex();
        case StateCountingLabor: return StepCountLabor();
        case StateTranslatingRecords:
            if (TranslateRecords()) {
                m_state = StateTranslatingIndex;
                if (m_xml) m_xml->EndTable();
            }
            return true;
        case StateTranslatingIndex:
            if (TranslateIndex()) {
                if (m_xml) m_xml->BeginLaborTable();
                m_state = StateTranslatingLabor;
            }
            return true;
        case StateTranslatingLabor:
            if (TranslateLabor()) {
                if (m_xml) m_xml->EndTable();
                m_state = StateFinalizingCostbook;
            }
            return true;
        case StateFinalizingCostbook:
            FinalizeCostbook();
            m_state = StateFinalizingIndex;
            return true;
        case StateFinalizingIndex:
            FinalizeIndex();
            m_state = StateDone;
            return true;
        // Finish runs one call after the state becomes Done, so the caller can still show that
        // state. The false returned here ends the run.
        case StateDone: Finish(); return false;
        default: return false;
        }
    } catch (const std::exception& e) {
        // A file or cipher failure: the message says what failed, the run ends.
        if (m_state != StateAborting) {
            m_message = e.what();
            Abort();
        }
        return false;
    }
}

// ---- header ----

int CCostBookImport::HeaderKeyOf(const std::string& text)
{
    for (int i = 0; i < static_cast<int>(std::size(kHeaderKeys)); ++i) {
        size_t n = std::strlen(kHeaderKeys[i]);
        if (text.size() >= n && platform::EqualNoCase(std::string_view(text).substr(0, n), kHeaderKeys[i]))
            return i;
    }
    return -1;
}

void CCostBookImport::HeaderAbort(const std::string& text, bool toListing)
{
    // The text is listed before Abort, which closes the error listing. The message is set again
    // afterwards because Abort destroys the index writer, and a failure there replaces m_message
    // through LineFailed.
    m_message = text;
    if (toListing) List(text);
    Abort();
    m_message = text;
}

// Reads lines until ENDHDR. The end of the file, a line without the separator or an unknown key
// before that point aborts the run, so a header is either complete or refused.
void CCostBookImport::ReadHeader()
{
    std::string line;
    for (;;) {
        if (!m_source.ReadLine(line)) {
            HeaderAbort("Cannot Read Header from source file.", false);
            return;
        }
        CountSourceLine(line);
        SubstituteCharacters(line);
        std::string keyPart, value;
        int key = SplitTaggedLine(line, keyPart, value) ? HeaderKeyOf(keyPart) : -1;
        if (key < 0) {
            HeaderAbort("Bad Paragraph Type in Header", false);
            return;
        }
        ProcessHeaderLine(key, value);
        if (m_state == StateAborting) return;
        if (key == KeyEndHdr) {
            // A book without its type would be refused by every reader, yet reported compiled.
            if (!m_sawBookType) HeaderAbort("Bad Type Code in Header", false);
            return;
        }
    }
}

void CCostBookImport::ProcessHeaderLine(int key, const std::string& value)
{
    CCostbookSection& book = m_header.Book();
    switch (key) {
    case KeyBookSig: book.SetBookSig(value.substr(0, 7)); break;
    case KeyLongTitle: m_header.SetLongTitle(value.substr(0, 127)); break;
    case KeyBookCode: book.SetBookCode(static_cast<uint16_t>(LeadingNumber(value))); break;
    case KeyBookType:
        // The comparison is exact, including case. An accepted value sets the marks of both header
        // parts and m_sawBookType, which ReadHeader demands at ENDHDR.
        if (value != "CBK3") {
            HeaderAbort("Bad Type Code in Header", false);
            return;
        }
        book.SetMagic();
        m_header.SetExtensionMagic();
        book.SetBookType(1);
        m_sawBookType = true;
        break;
    case KeyIsbn: book.SetIsbn(value.substr(0, 31)); break;
    case KeyIcon: book.SetIcon(value.substr(0, 31)); break;
    case KeyFirstPage: book.SetFirstPage(static_cast<uint16_t>(LeadingNumber(value))); break;
    case KeyHelpPage: m_header.SetHelpPage(static_cast<uint16_t>(LeadingNumber(value))); break;
    case KeyBookVer: book.SetBookVersion(static_cast<uint16_t>(LeadingNumber(value))); break;
    case KeyYear: {
        // A value without digits reads as 0 and falls below the range; -5 becomes 4294967291 as an
        // unsigned number and falls above it. One pair of tests therefore covers both.
        uint32_t year = static_cast<uint32_t>(LeadingNumber(value));
        if (year < 1980 || year > 2075) {
            HeaderAbort("Invalid Year ( < 1980 or > 2075 )", true);
            return;
        }
        m_header.SetYear(year);
        break;
    }
    case KeyFamily: m_header.SetFamily(static_cast<uint32_t>(LeadingNumber(value))); break;
    case KeyMatrixId:
    case KeyAddInId: {
        // Text that does not parse as a GUID leaves the identifier all zero and does not end the
        // run.
        GUID id{};
        if (auto parsed = platform::ParseGuid(value)) id = *parsed;
        if (key == KeyMatrixId)
            m_header.SetMatrixId(id);
        else
            m_header.SetAddInId(id);
        break;
    }
    case KeyAddInData: m_header.SetAddInData(value); break;
    case KeyExtraAttributes:
        try {
            m_header.SetExtraAttributes(value);
        } catch (const CExtraAttributeError&) {
            HeaderAbort("Invalid Extra Attributes", true);
            return;
        }
        break;
    case KeyComments: m_header.SetComments(value); break;
    case KeyEncrypted:
        m_encrypted = LeadingNumber(value) != 0;
        if (m_encrypted)
            book.SetFlagBits(CCostbookSection::kEncipheredFlag);
        else
            book.ClearFlagBits(CCostbookSection::kEncipheredFlag);
        break;
    case KeyEndHdr:
        // Written at ENDHDR, when the other header lines have been taken in. Without a book type
        // ReadHeader is about to abort, so nothing is exported.
        if (m_xml && m_sawBookType) m_xml->WriteCostBookHeaderXml(m_header);
        break;
    default: break;
    }
}

// ---- counting ----

bool CCostBookImport::StepCountRecords()
{
    std::string line;
    for (int i = 0; i < kCountLines; ++i) {
        if (!m_source.ReadLine(line)) {
            m_source.Seek(m_headerEnd);
            if (!m_recordIndex.SetSize(static_cast<uint32_t>(m_recordLineCount)))
                throw CFileException(CFileException::genericException);
            // Slot p holds the number of the record that opened page p, and 0 means that the page
            // has not been seen. That works because m_itemNumber starts at 1.
            m_pageTable.assign(1000, 0);
            m_lastPage = 0;
            m_itemNumber = 1;
            // Created after the header was written, so the first record lands directly behind it.
            // The archive writes through m_output and has to be gone before m_output is.
            m_archive = std::make_unique<CArchive>(m_output.get(), CArchive::store, static_cast<int>(kStreamBuffer));
            m_state = StateCountingIndex;
            return true;
        }
        ++m_recordLineCount;
    }
    return true;
}

bool CCostBookImport::StepCountIndex()
{
    std::string line;
    for (int i = 0; i < kCountLines; ++i) {
        if (!m_index.ReadLine(line)) {
            m_index.Seek(0);
            m_state = StateCountingLabor;
            return true;
        }
        ++m_indexLineCount;
    }
    return true;
}

// Counts the labor lines and fills m_laborMap on the way. This must be complete before the first
// record is translated, because CheckCalc looks up rates there. Lines that do not parse are passed
// over silently here and reported by TranslateLabor. If a crew occurs twice, the later line's rate
// is used.
bool CCostBookImport::StepCountLabor()
{
    std::string line;
    for (int i = 0; i < kCountLines; ++i) {
        if (!m_labor.ReadLine(line)) {
            m_labor.Seek(0);
            if (m_xml) m_xml->BeginRecordTable();
            m_state = StateTranslatingRecords;
            return true;
        }
        ++m_laborLineCount;
        LaborTableEntry entry;
        if (ParseLaborLine(line, entry)) m_laborMap[entry.GetCrew()] = entry;
    }
    return true;
}

// Splits at tabs and needs at least four fields, the first four of 1 to 65 characters and the
// first of at most 4. Fields 0, 2 and 3 give crew, description and rate; field 1 is merely
// checked. Further fields are ignored.
bool CCostBookImport::ParseLaborLine(const std::string& line, LaborTableEntry& out)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (fields[i].empty() || fields[i].size() > 65) return false;
    if (fields[0].size() > 4) return false;
    // The fill gives a known value to the bytes that a shorter crew or description does not cover.
    out.crew.fill('.');
    out.description.fill('.');
    out.SetCrew(fields[0].substr(0, 3));
    out.SetDescription(fields[2]);
    // Ten-thousandths of the rate rounded to 4 places: whole after rounding, so taken exactly.
    double tenThousandths = std::round(RoundDecimal(ParseMoney(fields[3]), 4) * 10000.0);
    // Written as a negated range test so that a value that is not a number is refused too. A rate
    // of 45.5 becomes 455000; the largest that fits is 214748.3647.
    if (!(tenThousandths >= INT32_MIN && tenThousandths <= INT32_MAX)) return false;
    out.rate = static_cast<int32_t>(tenThousandths);
    return true;
}

// ---- record lines ----

void CCostBookImport::SubstituteCharacters(std::string& line)
{
    ReplaceAll(line, "(c)", "\xA9");
    ReplaceAll(line, "(C)", "\xA9");
    ReplaceAll(line, "(r)", "\xAE");
    ReplaceAll(line, "(R)", "\xAE");
    ReplaceAll(line, "(tm)", "\x99");
    ReplaceAll(line, "(TM)", "\x99");
    ReplaceAll(line, "\x97", "--");
}

// Splits at the first separator, so later ones stay in the data: "A| |b| |c" gives tag "A" and
// data "b| |c". Without a separator both outputs receive the whole text, which the callers use in
// their messages.
bool CCostBookImport::SplitTaggedLine(const std::string& line, std::string& tag, std::string& data)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t at = text.find("| |");
    if (at == std::string::npos) {
        tag = data = text;
        return false;
    }
    tag = text.substr(0, at);
    data = text.substr(at + 3);
    return true;
}

// Moves the first [<name:value>] from the data into the bracketed attribute list of the tag, so
// that the parser sees one list. With tag "A" and data "Wall [<UID:12>] tile", the tag becomes
// "A[UID(12)]" and the data keeps both surrounding blanks. An empty value gives the bare name. A
// missing ">]" leaves both strings unchanged.
void CCostBookImport::MoveInlineAttribute(std::string& tag, std::string& data, const std::string& name)
{
    const std::string open = "[<" + name + ":";
    size_t start = data.find(open);
    if (start == std::string::npos) return;
    size_t close = data.find(">]", start + open.size());
    if (close == std::string::npos) return;
    std::string value = data.substr(start + open.size(), close - start - open.size());
    data.erase(start, close + 2 - start);
    std::string item = value.empty() ? name : name + "(" + value + ")";
    size_t bracket = tag.find('[');
    if (bracket == std::string::npos)
        tag += "[" + item + "]";
    else
        tag.insert(bracket + 1, item + ";");
}

// Text is dropped when the listing is not open, so cleanup code may call this at any time. No line
// end is added, which lets CheckCalc write the beginning of a line that TranslateLine completes.
void CCostBookImport::List(const std::string& text)
{
    if (m_errorFile) std::fputs(text.c_str(), m_errorFile);
}

// Counts one failure and points m_message at the listing; the caller writes the details with List.
// The run goes on.
void CCostBookImport::LineFailed()
{
    ++m_errorCount;
    m_message = Format(kUndecipherable, m_errorPath.c_str());
}

// Advances the number at the start of a line, not for its continuation pieces. A line of 5000
// characters arrives in two pieces and both are reported under the same number.
void CCostBookImport::CountSourceLine(const std::string& piece)
{
    if (m_lineEnded) ++m_lineNumber;
    m_lineEnded = !piece.empty() && piece.back() == '\n';
}

bool CCostBookImport::TranslateRecords()
{
    std::string line;
    for (int i = 0; i < kTranslateLines; ++i) {
        if (!m_source.ReadLine(line)) {
            // Lines that failed did not advance m_itemNumber, so this replaces the counted lines
            // by the records really written. The record table and the header count are taken from
            // it.
            m_recordLineCount = m_itemNumber - 1;
            FinishRecords();
            return true;
        }
        CountSourceLine(line);
        TranslateLine(line);
    }
    return false;
}

// Turns one source line into one record. The checks come before the write, so a refused line adds
// no bytes to the book and its item number goes to the next good line. Page and block state
// changed by an earlier check is not taken back.
void CCostBookImport::TranslateLine(std::string& line)
{
    // Bytes still in the archive are not part of m_output's position. Without this flush the
    // offset would point in front of the record's real start.
    m_archive->Flush();
    const uint32_t offset = static_cast<uint32_t>(m_output->GetPosition());
    SubstituteCharacters(line);
    std::string tag, data;
    bool separated = SplitTaggedLine(line, tag, data);
    if (separated) {
        MoveInlineAttribute(tag, data, "UID");
        MoveInlineAttribute(tag, data, "NOMTX");
    }
    // Header keys are refused here because the header ended at ENDHDR; accepting them would store
    // header lines as records.
    if (!separated || HeaderKeyOf(tag) >= 0) {
        List(Format("Can't Parse Line: %ld [Tag: %s] (%s)\n", m_lineNumber, tag.c_str(), data.c_str()));
        LineFailed();
        return;
    }
    std::string reason;
    // Reads reason at the time of the call, so the one lambda serves the parser, page, block and
    // SKU failures.
    auto cantTranslate = [&] {
        List(Format("Can't Translate Line#%ld because %s (Tag: %s) (Data: %s)\n", m_lineNumber, reason.c_str(),
                    tag.c_str(), data.c_str()));
        LineFailed();
    };
    CParagraph* paragraph = ParseTaggedLine(tag, data, m_settings.IgnoreNewFeatures ? 0 : 1, &reason);
    if (!paragraph) {
        cantTranslate();
        return;
    }
    const int type = paragraph->GetType();
    if (ParagraphTypeHasCosts(type) && !ParagraphTypeIsMultiPrice(type) && m_settings.PerformCalcChecks &&
        !CheckCalc(*paragraph)) {
        ++m_calcErrorCount;
        List(Format("Calc Error in Line#%ld (Tag: %s) (Data: %s)\n", m_lineNumber, tag.c_str(), data.c_str()));
        LineFailed();
        return;
    }
    // Has to come before the block and SKU steps, which file keywords under the m_currentPage set
    // here.
    if (dynamic_cast<const CParagraphPT_PAGE*>(paragraph) && !RecordPage(tag, data, *paragraph, reason)) {
        cantTranslate();
        return;
    }
    const CParagraphAttributes* attributes = paragraph->GetAttributes();
    if (attributes && attributes->HasSkuKeys()) ++m_skuCount;
    // TrackBlocks runs first so that IndexSku sees a block opened by this same record; if it
    // fails, the SKU is not indexed.
    if (!TrackBlocks(*paragraph, reason) || !IndexSku(*paragraph, reason)) {
        cantTranslate();
        return;
    }
    if (static_cast<uint32_t>(m_itemNumber) >= m_recordIndex.GetCount() &&
        !m_recordIndex.SetSize(static_cast<uint32_t>(m_itemNumber)))
        throw CFileException(CFileException::genericException);
    // The record table maps item number to file offset, and FinalizeCostbook writes it out.
    m_recordIndex.SetAt(static_cast<uint32_t>(m_itemNumber), offset);
    // The tag is rebuilt from the parsed attributes, while the type comes from the parsed
    // paragraph.
    WriteRecord(static_cast<uint16_t>(type), FormatRecordTag(tag, *paragraph), data);
    ++m_itemNumber;
    // Placed after the write, so the XML leaves out the lines that were refused above.
    if (m_xml) m_xml->AddRecord(paragraph);
}

// Checks labor against hours times the crew's rate, then the parts against the total. On failure
// it lists the start of a line without a line end, and TranslateLine adds the line number and
// text.
bool CCostBookImport::CheckCalc(const CParagraph& paragraph)
{
    ParaParseStruct r;
    r = paragraph.GetCosts(); // the record's own rounding
    auto sig = [](double x) { return RoundSignificant(x, 3); };
    auto money = [](double v, int decimals) {
        CCurrency c(v);
        return c.Format(decimals, false, false, true);
    };
    // An empty code or "--" names no crew, so there is no rate to check labor against.
    if (!r.CraftCode.empty() && r.CraftCode != "--") {
        auto found = m_laborMap.find(r.CraftCode);
        if (found == m_laborMap.end()) {
            List("Bad craft code: ");
            return false;
        }
        const double r4 = RoundDecimal(found->second.rate / 10000.0, 4);
        const double r2 = RoundDecimal(r4, 2);
        // Both sides are rounded to three significant digits before they are compared. With 0.5
        // hours at 45.678 the rate is taken as 45.68, the product 22.84 becomes 22.8, and a stated
        // labor of 22.84 also becomes 22.8.
        const double given = RoundDecimal(sig(r.UnitLabor), 2);
        const double computed = RoundDecimal(sig(r.UnitHours.GetValue() * r2), 2);
        auto within = LaborMatches;
        if (!within(computed - given)) {
            // Looks for hours that would explain the stated labor. For 25.00 at 45.678 it finds
            // 0.547, and 0.547 * 45.68 rounds back to 25.0, so the message can offer a change of
            // hours as an alternative. A zero rate skips this and its division.
            const double hours = r4 != 0.0 ? RoundDecimal(given / r4, 3) : 0.0;
            if (r4 != 0.0 && within(RoundDecimal(sig(hours * r2), 2) - given))
                List(Format("Labor (%s) <> Calc'd (%s) ( Change labor total or hours (%s) ): ",
                            money(given, 2).c_str(), money(computed, 2).c_str(), money(hours, 3).c_str()));
            else
                List(Format("Labor (%s) <> Calc'd (%s) ( Change labor total ): ", money(given, 2).c_str(),
                            money(computed, 2).c_str()));
            return false;
        }
    }
    if (!m_settings.SuppressBadTotals) {
        const double sum = RoundDecimal(r.UnitEquipment + r.UnitMaterial + r.UnitLabor, 2);
        // A sum of zero means that the record states no separate parts, so there is nothing to
        // compare with the total. Rounding the difference to cents keeps binary remainders from
        // counting as errors: 1 + 2 + 3 against 6.00 passes, against 6.01 it fails.
        if (sum != 0.0 && RoundDecimal(r.UnitEquipment + r.UnitMaterial + r.UnitLabor - r.UnitTotalOnly, 2) != 0.0) {
            List("Bad total: ");
            return false;
        }
    }
    return true;
}

// Takes the page number from the record's quantity and enters the current item number in the page
// table. A paragraph without a cost record is accepted and changes nothing.
bool CCostBookImport::RecordPage(const std::string& tag, const std::string& data, const CParagraph& paragraph,
                                 std::string& reason)
{
    const ParaParseStruct* costs = paragraph.GetCostRecord();
    if (!costs) return true;
    const double qty = costs->Qty.GetValue();
    // Pages outside the 16-bit range would index below the table or grow it without bound.
    if (!(qty > -1.0 && qty < kMaxPage + 1.0)) {
        reason = "Page number out of range (0-65535)\n";
        return false;
    }
    const long page = static_cast<long>(qty);
    m_currentPage = page;
    // Grows by at least 100 slots: page 1000 in a table of 1000 gives max(1001, 1100) = 1100. New
    // slots are 0, meaning unseen.
    if (static_cast<size_t>(page) >= m_pageTable.size())
        m_pageTable.resize(std::max<size_t>(static_cast<size_t>(page) + 1, m_pageTable.size() + 100), 0);
    if (page > m_lastPage) {
        // Going from page 3 to page 6 reports 4 and 5 as missing and counts two errors, yet page 6
        // is still accepted. A page below m_lastPage is not a gap and fills its own slot.
        for (long missing = m_lastPage + 1; missing < page; ++missing) {
            List(Format("Missing Page # %ld @ Record #%ld\n", missing, m_itemNumber - 1));
            LineFailed();
        }
        m_lastPage = page;
    }
    if (m_pageTable[static_cast<size_t>(page)] != 0) {
        List(Format("Duplicate page # @ Record #%ld (Tag: %s) (Data: %s)\n", m_itemNumber - 1, tag.c_str(),
                    data.c_str()));
        return false;
    }
    m_pageTable[static_cast<size_t>(page)] = static_cast<uint32_t>(m_itemNumber);
    return true;
}

namespace {

// Form A (bookmark) or B (SKU) of a keyword set; negative with the reason set on failure.
HRESULT AddKeywordSet(int64_t writer, const std::set<std::string>& keywords, long page, bool sku, DWORD skuNumber,
                      std::string& reason)
{
    // Without an index writer, or without keywords, there is nothing to do, and that counts as
    // success.
    if (writer < 0 || keywords.empty()) return S_OK;
    const DWORD handle = static_cast<DWORD>(writer);
    DWORD bookmark = 0;
    bool first = true;
    // Evaluated when a message is built, so the text carries the bookmark number that NewBookmark
    // has returned by then, or 0 before that.
    auto owner = [&] { return sku ? Format("for Sku %06d", static_cast<int>(skuNumber)) : Format("for BookmarkID %06d", static_cast<int>(bookmark)); };
    for (const std::string& keyword : keywords) {
        size_t colon = keyword.find(':');
        // One colon separates two levels, as in "Doors:Oak"; a second colon is refused. Keywords
        // added before the refused one stay in the index.
        if (colon != std::string::npos && keyword.find(':', colon + 1) != std::string::npos) {
            reason = Format("Error: 3 Level Keyword found [%s] ", keyword.c_str()) + owner();
            return E_FAIL;
        }
        HRESULT hr;
        if (sku)
            hr = AddSku(handle, keyword, skuNumber, static_cast<DWORD>(page));
        else if (first)
            hr = NewBookmark(handle, keyword, static_cast<DWORD>(page), bookmark);
        else
            hr = AddBookmark(handle, keyword, static_cast<DWORD>(page));
        first = false;
        if (FAILED(hr)) {
            reason = Format("Error Adding Keyword [%s] to Index ", keyword.c_str()) + owner() +
                     Format(" on Page %d:", static_cast<int>(page));
            return hr;
        }
        // For "Doors:Oak" the first level "Doors" is entered too, with page 0 in place of a real
        // page. A keyword that starts with a colon has no first level to enter.
        if (colon != std::string::npos && colon > 0) {
            const std::string level = keyword.substr(0, colon);
            hr = sku ? AddSku(handle, level, skuNumber, 0) : AddBookmark(handle, level, 0);
            if (FAILED(hr)) {
                reason = Format("Error Adding Keyword [%s] to Index ", level.c_str()) + owner();
                return hr;
            }
        }
    }
    return S_OK;
}

} // namespace

// Follows keyword blocks, where m_currentBlock is the open block's number and 0 means none.
// Outside a block a paragraph's keywords become a bookmark at once. Inside one they are collected
// in m_blockKeywords, and at the end they become one bookmark unless a SKU record occurred, since
// IndexSku files them with each SKU instead. A wrong start or end is refused and leaves the open
// block as it was.
bool CCostBookImport::TrackBlocks(const CParagraph& paragraph, std::string& reason)
{
    const CParagraphAttributes* a = paragraph.GetAttributes();
    if (!a) return true;
    if (a->HasBlockStart()) {
        if (m_currentBlock != 0) {
            reason = Format("Embedded Block.  New Block: %d, Old Block: %d", a->GetBlockStart(), m_currentBlock);
            return false;
        }
        m_currentBlock = a->GetBlockStart();
        m_blockHasSku = false;
    }
    bool ownAdded = false;
    if (m_currentBlock == 0 && a->HasKeywords()) {
        if (FAILED(AddKeywordSet(m_indexWriter, a->GetKeywords(), m_currentPage, false, 0, reason))) return false;
        ownAdded = true;
    }
    if (a->HasBlockEnd()) {
        const int32_t n = a->GetBlockEnd();
        if (m_currentBlock == 0) {
            reason = Format("End Block with No Begin Block.  End Block: %d, Old Block: %d", n, 0);
            return false;
        }
        if (m_currentBlock != n) {
            reason = Format("End Block with different Begin Block.  End Block: %d, Begin Block: %d", n, m_currentBlock);
            return false;
        }
        if (!m_blockHasSku && !ownAdded &&
            FAILED(AddKeywordSet(m_indexWriter, m_blockKeywords, m_currentPage, false, 0, reason)))
            return false;
        // Cleared together so that the next block starts without the keywords of this one.
        m_currentBlock = 0;
        m_blockKeywords.clear();
        return true;
    }
    if (m_currentBlock != 0) {
        // Keywords of a SKU record belong to that SKU, so they do not join the set shared by the
        // block.
        if (a->HasSkuKeys())
            m_blockHasSku = true;
        else
            m_blockKeywords.insert(a->GetKeywords().begin(), a->GetKeywords().end());
    }
    return true;
}

// Files a SKU record under the keywords its block has collected so far, under its own keywords and
// under the SKU text itself. In a block that collected "Doors", a record for SKU 00123 with
// keyword "Oak" is found by "Doors", "Oak" and "00123", with 123 as its number.
bool CCostBookImport::IndexSku(const CParagraph& paragraph, std::string& reason)
{
    const CParagraphAttributes* a = paragraph.GetAttributes();
    if (!a || !a->HasSkuKeys() || m_indexWriter < 0) return true;
    const std::string skuText = a->GetSkuText();
    const DWORD sku = static_cast<DWORD>(LeadingNumber(skuText));
    if (m_currentBlock != 0 && FAILED(AddKeywordSet(m_indexWriter, m_blockKeywords, m_currentPage, true, sku, reason)))
        return false;
    if (FAILED(AddKeywordSet(m_indexWriter, a->GetKeywords(), m_currentPage, true, sku, reason))) return false;
    const DWORD handle = static_cast<DWORD>(m_indexWriter);
    HRESULT hr = AddSku(handle, skuText, sku, static_cast<DWORD>(m_currentPage));
    DWORD user = 0;
    if (SUCCEEDED(hr)) hr = GetUserData(handle, skuText, true, user);
    // The value is read first and written back with one bit added, so other bits stored for this
    // keyword survive.
    if (SUCCEEDED(hr)) hr = SetUserData(handle, skuText, true, user | 2);
    if (FAILED(hr)) {
        reason = Format("Error Adding Keyword [%s] to Index for Sku %06d on Page %d:", skuText.c_str(),
                        static_cast<int>(sku), static_cast<int>(m_currentPage));
        return false;
    }
    return true;
}

// Keeps the part of the tag before '[' and writes the attributes anew from their parsed form. A
// tag without a bracket is kept whole, and one without parsed attributes is returned unchanged.
std::string CCostBookImport::FormatRecordTag(const std::string& tag, const CParagraph& paragraph)
{
    const CParagraphAttributes* a = paragraph.GetAttributes();
    if (!a) return tag;
    return tag.substr(0, tag.find('[')) + "[" + a->Format() + "]";
}

void CCostBookImport::WriteRecord(uint16_t type, const std::string& tag, const std::string& data)
{
    CCostBookRec record;
    record.m_type = type;
    record.m_tag = tag;
    record.m_data = data;
    record.Write(m_encrypted, *m_archive);
}

// Writes the page table directly to m_output behind the last record. The archive must be flushed
// first, or its remaining bytes would land after the table and the offset would be wrong.
void CCostBookImport::FinishRecords()
{
    m_archive->Flush();
    m_header.SetPageTableOffset(static_cast<uint32_t>(m_output->GetPosition()));
    m_header.SetPageCount(static_cast<uint32_t>(m_lastPage));
    CPageIndex pages;
    if (!pages.SetSize(static_cast<uint32_t>(m_lastPage))) throw CFileException(CFileException::genericException);
    // Runs from 0 up to and including m_lastPage, since page numbers are used directly as slots.
    // Pages that were skipped keep 0.
    for (long p = 0; p <= m_lastPage && static_cast<size_t>(p) < m_pageTable.size(); ++p)
        pages.SetAt(static_cast<uint32_t>(p), m_pageTable[static_cast<size_t>(p)]);
    SerializeTable(pages, *m_output, m_encrypted);
}

// ---- index and labor ----

bool CCostBookImport::ParseIndexLine(const std::string& line, CIndexRecord& out)
{
    size_t first = line.find("| |");
    if (first == std::string::npos) return false;
    size_t second = line.find("| |", first + 3);
    if (second == std::string::npos) return false;
    std::string a = TrimRightBlanksTabs(line.substr(0, first));
    std::string b = TrimRightBlanksTabs(line.substr(first + 3, second - first - 3));
    std::string c = line.substr(second + 3);
    if (!c.empty() && c.back() == '\n') c.pop_back();
    if (a.size() >= CIndexRecord::kKeyWidth || b.size() >= CIndexRecord::kTextWidth ||
        c.size() >= CIndexRecord::kPagesWidth)
        return false;
    out = CIndexRecord(-1, a, b, c);
    return true;
}

bool CCostBookImport::TranslateIndex()
{
    std::string line;
    bool end = false;
    for (int i = 0; i < kTranslateLines; ++i) {
        if (!m_index.ReadLine(line)) {
            end = true;
            break;
        }
        CIndexRecord entry;
        if (!ParseIndexLine(line, entry)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            m_message = Format("Can't Parse Index: %ld [%s]\n", m_itemNumber, text.c_str());
            List(m_message);
            ++m_errorCount;
            continue;
        }
        // The offset is taken at the first good entry, after a flush, so bad lines at the top of
        // the file do not matter. Without a good entry no offset is set and the count is 0.
        if (m_indexEntries == 0) {
            m_archive->Flush();
            m_header.Book().SetIndexOffset(static_cast<uint32_t>(m_output->GetPosition()));
        }
        entry.Store(*m_archive, m_encrypted);
        ++m_indexEntries;
        ++m_itemNumber;
    }
    // Set after each batch from the running total, so the header is right after the last one, even
    // when that batch reads nothing but the end of the file.
    m_header.Book().SetIndexCount(static_cast<uint32_t>(m_indexEntries));
    return end;
}

// Parses the labor file a second time, now to store and report; the first pass filled the rate
// map. The count in the header also serves as the test for the first entry, whose offset is taken
// after a flush.
bool CCostBookImport::TranslateLabor()
{
    std::string line;
    for (int i = 0; i < kTranslateLines; ++i) {
        if (!m_labor.ReadLine(line)) return true;
        LaborTableEntry entry;
        if (!ParseLaborLine(line, entry)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            m_message = Format("Bad Labor Record: %ld [%s]\n", m_itemNumber, text.c_str());
            List(m_message);
            ++m_errorCount;
            continue;
        }
        if (m_header.Book().GetLaborCount() == 0) {
            m_archive->Flush();
            m_header.Book().SetLaborOffset(static_cast<uint32_t>(m_output->GetPosition()));
        }
        m_header.Book().SetLaborCount(m_header.Book().GetLaborCount() + 1);
        entry.Store(m_encrypted, *m_archive);
        if (m_xml) m_xml->WriteLaborRecord(entry.GetCrew(), entry.GetDescription(), RoundDecimal(entry.rate / 10000.0, 4));
        ++m_itemNumber;
    }
    return false;
}

// ---- the end of a run ----

void CCostBookImport::FinalizeCostbook()
{
    m_archive->Close();
    m_archive.reset();
    m_header.SetRecordCount(static_cast<uint32_t>(m_recordLineCount));
    // Cuts off the slots reserved for lines that failed, so the table and the record count in the
    // header agree.
    m_recordIndex.SetSize(static_cast<uint32_t>(m_recordLineCount));
    m_header.SetRecordTableOffset(static_cast<uint32_t>(m_output->SeekToEnd()));
    SerializeTable(m_recordIndex, *m_output, m_encrypted);
    // The header goes last because the offsets and counts of the tables have just become known. It
    // overwrites the one written in the first step.
    m_output->SeekToBegin();
    if (!m_header.Write(*m_output, m_encrypted)) throw CFileException(CFileException::hardIO);
    m_output->Sync();
}

void CCostBookImport::FinalizeIndex()
{
    CWaitCursor wait;
    if (m_indexWriter < 0) return;
    // The global function is meant; without :: the member function would be found. A failure is
    // listed and counted, but the run still goes on to Finish.
    HRESULT hr = ::FinalizeIndex(static_cast<DWORD>(m_indexWriter));
    if (FAILED(hr)) {
        List(Format("Error Finalizing Index: %08x\n", static_cast<unsigned>(hr)));
        LineFailed();
    }
    DestroyIndexWriter();
}

void CCostBookImport::DestroyIndexWriter()
{
    if (m_indexWriter < 0) return;
    HRESULT hr = ::DestroyIndexer(static_cast<DWORD>(m_indexWriter));
    // Cleared before the failure is reported, so the writer is destroyed once however many cleanup
    // paths call this. Callers must do so before CloseFiles, or the failure would have no listing
    // to go to.
    m_indexWriter = -1;
    if (FAILED(hr)) {
        List(Format("Error Destroying Indexer Object: %08x\n", static_cast<unsigned>(hr)));
        LineFailed();
    }
}

void CCostBookImport::Finish()
{
    const std::string output = platform::file::FileALinkNames(platform::NativePath(m_settings.OutputCBKFile));
    // Closed before the file gets its name, so the pending bytes are written and a failure there
    // throws while the old book is still in place.
    if (m_output) m_output->Close();
    m_output.reset();
    // The book and index take their names only now, each replacing the old one in one step.
    if (m_outputFd >= 0 && !LinkUnderName(m_outputFd, m_outputTemp, output))
        throw CFileException(CFileException::accessDenied, errno, output);
    // The temporary name no longer exists after the rename; clearing it keeps DiscardOutputs from
    // trying to remove it.
    m_outputTemp.clear();
    if (m_indexFd >= 0 && !LinkUnderName(m_indexFd, m_indexTemp, m_indexPath))
        throw CFileException(CFileException::accessDenied, errno, m_indexPath);
    // The index has files of its own beside it that carry the temporary name, and they have to
    // follow it before that name is forgotten.
    if (!m_indexTemp.empty()) MoveIndexCompanions(m_indexTemp, m_indexPath);
    m_indexTemp.clear();
    DiscardOutputs(); // both named now: only the descriptors are left to close
    CloseFiles();
    if (m_xml) {
        m_xml->Close();
        m_xml.reset();
    }
    if (m_prototypes) DestroyParagraphPrototypes();
    m_prototypes = false;
}

// Ends a run that cannot go on and counts it as an error. The writer goes before the listing is
// closed, the archive before the file it writes to, and the open files before the temporaries are
// discarded. m_state is set last, and the next Step then returns false.
void CCostBookImport::Abort()
{
    DestroyIndexWriter();
    if (m_archive) m_archive->Abort();
    m_archive.reset();
    CloseFiles();
    if (m_prototypes) DestroyParagraphPrototypes();
    m_prototypes = false;
    ++m_errorCount;
    DiscardOutputs();
    m_state = StateAborting;
}

void CCostBookImport::CloseFiles()
{
    m_source.Close();
    m_labor.Close();
    m_index.Close();
    // The archive refers to m_output, so it is dropped first. Abort is used for both, because
    // nothing that is still buffered should be written.
    if (m_archive) m_archive->Abort();
    m_archive.reset();
    if (m_output) m_output->Abort();
    m_output.reset();
    if (m_errorFile) std::fclose(m_errorFile);
    m_errorFile = nullptr;
}

// Can be called repeatedly: names are emptied and descriptors set to -1, so a second call does
// nothing. Finish uses it after both renames, when just the descriptors remain.
void CCostBookImport::DiscardOutputs()
{
    // Unnamed files vanish with their descriptors; named fallbacks are removed.
    if (!m_outputTemp.empty()) ::unlink(m_outputTemp.c_str());
    if (!m_indexTemp.empty()) {
        ::unlink(m_indexTemp.c_str());
        RemoveIndexCompanions(m_indexTemp);
    }
    m_outputTemp.clear();
    m_indexTemp.clear();
    if (m_outputFd >= 0) ::close(m_outputFd);
    if (m_indexFd >= 0) ::close(m_indexFd);
    m_outputFd = m_indexFd = -1;
}
