/*
 * Keeps a text table as one flat list of cells, row after row, and loads, searches, edits, writes
 * and dumps it. Files, paths, streams and strings are turned into a line scanner and meet in
 * LoadFromLines, where AddFields splits each line and pads it to the column count. That count,
 * m_fieldCount, ties the list together: a cell's place is row times count plus column, so a row is
 * added or removed with exactly that many cells. m_sorted tells FindKey whether it may search by
 * halving; a sorting load sets it, and an added row or an edited key cell can clear it. Row and
 * cell handles refer back to the table rather than holding copies.
 */
#include "libs/cfgtables/DelimitedArray.h"

#include "libs/cfgtables/ConfigFile.h"
#include "libs/cfgtables/LineIO.h"
#include "libs/commonutil/PathUtil.h"
#include "platform/file/save.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <numeric>
#include <typeinfo>

namespace {

// Callers get a reference, so an out-of-range read needs a string that outlives the call.
// CDelimArrayRow also compares against its address to tell a cell outside the table from an empty
// one inside it.
const std::string& SharedEmptyCell()
{
    static const std::string empty;
    return empty;
}

// Cells may hold any byte, NUL included, so keys compare over their whole length: a cell
// "a\0b" must not equal the key "a".
int CompareBytes(std::string_view a, std::string_view b) { return a.compare(b); }

// The order rows are sorted in: without regard to case, then by bytes among keys that differ
// only in case, so that both kinds of lookup can search by halving.
int CompareKeys(std::string_view a, std::string_view b, bool caseSensitive)
{
    // Stopping here when case is ignored makes "Key" and "KEY" equal, while the sorted order still
    // keeps them next to each other.
    int c = platform::CompareNoCaseAscii(a, b);
    if (c != 0 || !caseSensitive) return c;
    return CompareBytes(a, b);
}

// Sorting, the check while loading and the check in AddRow share this one order; if they differed,
// m_sorted could be true for rows that FindSortedKey cannot search.
int CompareFull(std::string_view a, std::string_view b) { return CompareKeys(a, b, true); }

// Decimal integer as atol reads it: leading blanks, a sign, digits up to the first other
// character; out of range saturates.
long ReadDecimal(const std::string& text)
{
    // Text without leading digits yields 0, and "-12x" yields -12.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // One above LONG_MAX is the magnitude of LONG_MIN.
    constexpr unsigned long long kLimit = static_cast<unsigned long long>(LONG_MAX) + 1;
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value >= kLimit) {
            value = kLimit;
            break;
        }
    }
    // The limit is tested before the cast because its magnitude does not fit a positive long.
    if (negative) return value >= kLimit ? LONG_MIN : -static_cast<long>(value);
    return value >= kLimit ? LONG_MAX : static_cast<long>(value);
}

// Gives the path overload of LoadFromFileA one kind of result for both failed opens and failed
// reads; causes without a storage counterpart become STG_E_READFAULT.
HRESULT StorageErrorFromFile(const CFileException& e)
{
    switch (e.m_cause) {
    case CFileException::fileNotFound: return STG_E_FILENOTFOUND;
    case CFileException::badPath: return STG_E_PATHNOTFOUND;
    case CFileException::accessDenied: return STG_E_ACCESSDENIED;
    case CFileException::sharingViolation: return STG_E_SHAREVIOLATION;
    case CFileException::lockViolation: return STG_E_LOCKVIOLATION;
    case CFileException::tooManyOpenFiles: return STG_E_TOOMANYOPENFILES;
    default: return STG_E_READFAULT;
    }
}

} // namespace

// ---- CSearchableStringArray ----

int CSearchableStringArray::Find(const char* text, int caseSensitive) const
{
    // Null is searched for as empty text, so it finds the first empty item.
    const char* t = text ? text : "";
    for (size_t i = 0; i < m_items.size(); ++i) {
        bool equal = caseSensitive ? m_items[i] == t : platform::EqualNoCase(m_items[i], t);
        if (equal) return static_cast<int>(i);
    }
    return -1;
}

// ---- CDelimitedCell / CDelimArrayRow ----

const std::string& CDelimitedCell::str() const { return m_value ? *m_value : SharedEmptyCell(); }

// A writable cell points straight at the string in m_cells, so the text lands in the table at
// once. The handle holds good only while that list is not resized, re-sorted or replaced.
CDelimitedCell& CDelimitedCell::operator=(std::string_view text)
{
    if (m_writable) {
        // The cast is valid because only the non-const RowCol hands out writable cells, and those
        // point at non-const strings.
        const_cast<std::string*>(m_value)->assign(text);
        // An edit of the key column may break the key order, so the table has to hear of it.
        m_table->CellChanged(m_column);
    }
    return *this;
}

CDelimitedCell CDelimArrayRow::operator[](unsigned column) const
{
    // The non-const RowCol does its own range check and yields a writable cell.
    if (m_writable) return m_table->RowCol(m_row, column);
    const CDelimitedArray& table = *m_table;
    const std::string& cell = table.RowCol(m_row, column);
    // A cell that is empty but inside the table has its own address, so IsInside stays true for
    // it; only the shared string becomes null.
    return CDelimitedCell(m_table, &cell == &SharedEmptyCell() ? nullptr : &cell, false, column);
}

CDelimitedCell CDelimArrayRow::operator[](const char* columnName) const
{
    // An unknown name gives UNKNOWN_KEY_VALUE, which lies past the last column, so the result is a
    // cell outside the table.
    return (*this)[m_table->GetCol(columnName)];
}

// ---- CDelimitedArray ----

CDelimitedArray::CDelimitedArray() = default;
CDelimitedArray::~CDelimitedArray() = default;

// Clears the data and the key settings but keeps comment skipping and the file limit, which apply
// to later loads too.
void CDelimitedArray::Empty()
{
    m_header.RemoveAll();
    m_cells.RemoveAll();
    m_fieldCount = 0;
    m_keyColumn = UNKNOWN_KEY_VALUE;
    m_hasHeader = false;
    m_sorted = false;
}

// Hook for derived tables, called for each header name and cell with its zero-based index. An
// override may change the field in place and return it, or return a reference to another string,
// which AddFields then copies.
MfcStringAdaptor& CDelimitedArray::ParseField(MfcStringAdaptor& field, int, bool) { return field; }
MfcStringAdaptor& CDelimitedArray::UnParseField(MfcStringAdaptor& field, int, bool) { return field; }

unsigned CDelimitedArray::AddFieldsToArray(CSearchableStringArray& target, std::string_view line, char delimiter,
                                           bool isHeader)
{
    return AddFields(target, line, line.find(delimiter), delimiter, isHeader);
}

// Splits first and looks at quotes afterwards. With a comma, the line a, "b" , is cut at 1 and 7:
// the first field is a, the second loses its blanks and quotes and becomes b, and nothing follows
// the last comma, so 2 fields are found. An empty line gives 0.
unsigned CDelimitedArray::AddFields(CSearchableStringArray& target, std::string_view line, size_t firstCut,
                                    char delimiter, bool isHeader)
{
    unsigned found = 0;
    size_t start = 0;
    for (;;) {
        // The caller knows only the first cut; later ones are searched for from the current start.
        const size_t cut = found == 0 ? firstCut : line.find(delimiter, start);
        if (cut == std::string_view::npos && start >= line.size()) break; // an empty last field is dropped
        std::string_view field = line.substr(start, cut == std::string_view::npos ? cut : cut - start);
        // A one-character field cannot hold a pair of quotes and is kept as it is, even a single
        // blank; a longer field of blanks only becomes empty.
        if (field.size() >= 2) {
            const size_t b = field.find_first_not_of(" \t");
            if (b == std::string_view::npos) {
                field = {};
            } else {
                const size_t e = field.find_last_not_of(" \t");
                // Blanks around a field go only together with its quotes; an unquoted field keeps
                // them. The test e > b keeps a lone quote from counting as both ends.
                if (e > b && field[b] == '"' && field[e] == '"') field = field.substr(b + 1, e - b - 1);
            }
        }
        std::string text(field);
        MfcStringAdaptor& parsed = ParseField(text, static_cast<int>(found++), isHeader);
        // The same address means the hook returned our local string, which may be moved from;
        // another string belongs to the override and is copied.
        if (&parsed == &text)
            target.Add(std::move(text));
        else
            target.Add(parsed);
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    // Padding depends on m_fieldCount, so it must be 0 while a header or the first row is still
    // fixing the number of columns. The count returned leaves padding out, which lets callers spot
    // lines that are too long.
    for (unsigned i = found; i < m_fieldCount; ++i) target.Add(std::string());
    return found;
}

HRESULT CDelimitedArray::LoadFromFileA(CFile& file, int hasHeader, char delimiter, unsigned keyColumn,
                                       bool sortByKey)
{
    const ULONGLONG start = file.GetPosition();
    // The scanner and the line views only point into these bytes, so the copy has to live until
    // the load is over.
    std::string copy;
    std::string_view text;
    // The test is for the exact type: a class derived from CMemFile takes the general way through
    // ReadRest.
    if (typeid(file) == typeid(CMemFile)) {
        // A memory file's bytes are read where they lie.
        const auto& memory = static_cast<const CMemFile&>(file);
        if (start < memory.GetLength())
            text = std::string_view(reinterpret_cast<const char*>(memory.GetData()) + start,
                                    static_cast<size_t>(memory.GetLength() - start));
    } else {
        copy = cfgtables::ReadRest(file, m_fileLimit, m_fileFormat);
        text = copy;
    }
    cfgtables::LineScanner lines(text, delimiter);
    // The result is held back so that the file position is set after a failed load as well.
    const HRESULT hr = LoadFromLines(lines, hasHeader, delimiter, keyColumn, sortByKey);
    // The file is left just after the last line read, as a line-by-line reader leaves it.
    file.Seek(static_cast<LONGLONG>(start + lines.Position()), CFile::begin);
    return hr;
}

HRESULT CDelimitedArray::LoadFromLines(cfgtables::LineScanner& lines, int hasHeader, char delimiter,
                                       unsigned keyColumn, bool sortByKey)
{
    // The old column count must go before the first split, or new names and cells would be padded
    // to the old width.
    m_header.RemoveAll();
    m_cells.RemoveAll();
    m_fieldCount = 0;
    m_hasHeader = false;

    std::string_view line;
    // The next line, skipping comment lines when asked; false at the end or at an empty line.
    auto next = [&] {
        // The two slashes must be the first characters of the line; after a blank they are data.
        while (lines.Next(line))
            if (!m_skipComments || line.size() < 2 || line[0] != '/' || line[1] != '/') return true;
        return false;
    };
    if (hasHeader) {
        if (!next()) return E_FAIL;
        // MarkAt passes on the first delimiter's place found by the scanner, which saves a second
        // search of the line.
        unsigned names = AddFields(m_header, line, lines.MarkAt(), delimiter, true);
        if (names == 0) return E_FAIL;
        m_fieldCount = names;
        m_hasHeader = true;
    }
    bool sortRequested = keyColumn != UNKNOWN_KEY_VALUE && sortByKey;
    // Assumes the input is in order until a key proves otherwise, so sorted input skips SortRows.
    bool sorted = sortRequested;
    while (next()) {
        CSearchableStringArray row;
        unsigned found = AddFields(row, line, lines.MarkAt(), delimiter, false);
        // Without a header the first row sets the width: after "a,b", a line "c" is padded to two
        // cells, while "c,d,e" fails the load.
        if (m_fieldCount == 0) {
            if (found == 0) break;
            m_fieldCount = found;
        } else if (found > m_fieldCount) {
            return E_FAIL;
        }
        const unsigned rows = GetSize();
        // The row is not in m_cells yet, so the last stored row is the one before it. Equal keys
        // do not count as out of order.
        if (sorted && keyColumn < m_fieldCount && rows > 0 &&
            CompareFull(row[static_cast<int>(keyColumn)],
                        m_cells[static_cast<int>(RowColIndex(rows - 1, keyColumn))]) < 0)
            sorted = false;
        // The row now has exactly m_fieldCount cells, which keeps the flat list aligned. The
        // strings are moved, since row ends with this pass.
        for (int i = 0; i < row.GetSize(); ++i) m_cells.Add(std::move(row.ElementAt(i)));
    }
    // SortRows reads m_keyColumn, so it must be set before the call.
    m_keyColumn = keyColumn;
    m_sorted = false;
    if (sortRequested) {
        if (!sorted) SortRows();
        m_sorted = true;
    }
    return S_OK;
}

// Sorts row numbers instead of cells, then builds a new list in that order. Keys b, A, a give the
// order 1, 2, 0 and the rows A, a, b. The stable sort leaves rows with identical keys in the order
// they were loaded.
void CDelimitedArray::SortRows()
{
    unsigned rows = GetSize();
    if (m_keyColumn >= m_fieldCount || rows < 2) return;
    std::vector<unsigned> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        return CompareFull(m_cells[static_cast<int>(RowColIndex(a, m_keyColumn))],
                           m_cells[static_cast<int>(RowColIndex(b, m_keyColumn))]) < 0;
    });
    CSearchableStringArray cells;
    for (unsigned r : order)
        for (unsigned c = 0; c < m_fieldCount; ++c) cells.Add(m_cells[static_cast<int>(RowColIndex(r, c))]);
    m_cells = std::move(cells);
}

HRESULT CDelimitedArray::LoadFromStream(IStream* stream, int hasHeader, char delimiter, unsigned keyColumn,
                                        bool sortByKey)
{
    // Forwards through the virtual call, so an override of LoadFromStreamA serves both names.
    return LoadFromStreamA(stream, hasHeader, delimiter, keyColumn, sortByKey);
}

HRESULT CDelimitedArray::LoadFromStreamA(IStream* stream, int hasHeader, char delimiter, unsigned keyColumn,
                                         bool sortByKey)
{
    if (!stream) return E_POINTER;
    // The reader borrows the caller's reference.
    stream->AddRef();
    CStreamStringFile file;
    file.Attach(stream);
    try {
        return LoadFromFileA(file, hasHeader, delimiter, keyColumn, sortByKey);
    } catch (const CFileException& e) {
        // Failure HRESULTs are negative, so a negative m_lOsError is passed on as one; other
        // values say nothing in that form and become E_FAIL.
        return e.m_lOsError < 0 ? static_cast<HRESULT>(e.m_lOsError) : E_FAIL;
    }
}

HRESULT CDelimitedArray::WriteToStreamA(IStream* stream, int withHeader, char delimiter)
{
    if (!stream) return E_POINTER;
    stream->AddRef();
    CStreamStringFile file;
    file.Attach(stream);
    try {
        return WriteToFile(file, withHeader, delimiter);
    } catch (const CFileException& e) {
        return e.m_lOsError < 0 ? static_cast<HRESULT>(e.m_lOsError) : E_FAIL;
    }
}

HRESULT CDelimitedArray::LoadFromStringA(const char* text, int hasHeader, char delimiter, unsigned keyColumn,
                                         bool sortByKey)
{
    // Null counts as empty text: E_FAIL when a header is wanted, otherwise S_OK with no rows. A C
    // string ends at its first NUL, so cells loaded here cannot contain one.
    cfgtables::LineScanner lines(text ? std::string_view(text) : std::string_view(), delimiter);
    return LoadFromLines(lines, hasHeader, delimiter, keyColumn, sortByKey);
}

HRESULT CDelimitedArray::LoadFromFileA(const char* path, int hasHeader, char delimiter, unsigned keyColumn,
                                       bool sortByKey)
{
    if (!path || !*path) return STG_E_INVALIDNAME;
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
        if (error.m_cause == CFileException::fileNotFound) {
            // A missing folder is reported as a bad path, as structured storage does.
            std::string native = platform::NativePath(path);
            size_t cut = native.find_last_of('/');
            struct stat st {};
            // For "/a/b.txt" the folder tested is "/a". A bare name or a file directly under the
            // root has no folder to test and stays a missing file.
            if (cut != std::string::npos && cut > 0 && ::stat(native.substr(0, cut).c_str(), &st) != 0)
                return STG_E_PATHNOTFOUND;
        }
        return StorageErrorFromFile(error);
    }
    try {
        return LoadFromFileA(file, hasHeader, delimiter, keyColumn, sortByKey);
    } catch (const CFileException& e) {
        return StorageErrorFromFile(e);
    }
}

// Builds the whole text before writing it in one call. Cells go out as stored, so quotes removed
// by a load do not come back.
HRESULT CDelimitedArray::WriteToFile(CFile& file, int withHeader, char delimiter)
{
    std::string text;
    if (withHeader) {
        for (int i = 0; i < m_header.GetSize(); ++i) {
            if (i) text += delimiter;
            text += m_header[i];
        }
        text += '\n';
    }
    // With no columns there are no rows to write, and S_FALSE tells the caller so; the header
    // line, if asked for, is still written.
    if (m_fieldCount == 0) {
        cfgtables::WriteText(file, text);
        return S_FALSE;
    }
    unsigned rows = GetSize();
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < m_fieldCount; ++c) {
            if (c) text += delimiter;
            text += m_cells[static_cast<int>(RowColIndex(r, c))];
        }
        text += '\n';
    }
    cfgtables::WriteText(file, text);
    return S_OK;
}

HRESULT CDelimitedArray::WriteToFileA(const char* path, int withHeader, char delimiter)
{
    std::string target = platform::NativePath(path ? path : "");
    CMemFile text;
    // The table is rendered in memory first, so the target is not touched until its full contents
    // exist.
    HRESULT hr = WriteToFile(text, withHeader, delimiter);
    // Unlike the loads, a failure here is thrown rather than returned; S_FALSE from an empty table
    // still means the file was replaced.
    if (int err = platform::file::ReplaceFileContents(target, text.GetData(), static_cast<size_t>(text.GetLength())))
        throw CFileException(CFileException::CauseFromErrno(err), err, path ? path : "");
    return hr;
}

HRESULT CDelimitedArray::Create(const char* headerLine, char delimiter, unsigned keyColumn)
{
    m_header.RemoveAll();
    m_cells.RemoveAll();
    // Must be 0 before the split, or the names would be padded to the former width. m_sorted can
    // stay as it is: a table without rows is in order, and AddRow checks each new key.
    m_fieldCount = 0;
    m_keyColumn = keyColumn;
    m_hasHeader = true;
    unsigned names = AddFieldsToArray(m_header, headerLine ? headerLine : "", delimiter, true);
    m_fieldCount = names;
    return names > 0 ? S_OK : E_FAIL;
}

CDelimArrayRow CDelimitedArray::AddRow(const char* rowLine, char delimiter)
{
    // The cast fixes the thrown type, so a catch of long matches. Both throws come before m_cells
    // is changed, leaving the table as it was.
    if (m_fieldCount == 0) throw static_cast<long>(E_FAIL);
    CSearchableStringArray row;
    // Null or empty text finds no fields and appends a row of empty cells.
    unsigned found = AddFieldsToArray(row, rowLine ? rowLine : "", delimiter, false);
    if (found > m_fieldCount) throw static_cast<long>(E_INVALIDARG);
    unsigned index = GetSize();
    // Comparing with the last row is enough, because the rows before it are already in order.
    if (m_sorted && m_keyColumn < m_fieldCount && index > 0 &&
        CompareFull(row[static_cast<int>(m_keyColumn)], m_cells[static_cast<int>(RowColIndex(index - 1, m_keyColumn))]) < 0)
        m_sorted = false; // the new row breaks the key order: lookups go back to the linear search
    for (int i = 0; i < row.GetSize(); ++i) m_cells.Add(row[i]);
    return CDelimArrayRow(index, this, true);
}

void CDelimitedArray::CellChanged(unsigned column)
{
    // Any edit of a key clears the flag, even one that keeps the order; only a sorting load sets
    // it again.
    if (column == m_keyColumn) m_sorted = false;
}

int CDelimitedArray::HasColumn(const char* name) const { return GetCol(name) != UNKNOWN_KEY_VALUE ? 1 : 0; }

unsigned CDelimitedArray::GetCol(const char* name) const
{
    // Names match without regard to case, and the first of several equal names wins.
    int i = m_header.Find(name, 0);
    return i < 0 ? UNKNOWN_KEY_VALUE : static_cast<unsigned>(i);
}

CDelimitedCell CDelimitedArray::RowCol(unsigned row, unsigned column)
{
    // Both bounds need checking: in a table of 3 columns, row 0 column 3 would compute index 3,
    // which is row 1 column 0.
    if (column >= m_fieldCount || row >= GetSize()) return CDelimitedCell(this, nullptr, false, column);
    return CDelimitedCell(this, &m_cells[static_cast<int>(RowColIndex(row, column))], true, column);
}

CDelimitedCell CDelimitedArray::RowCol(unsigned row, const char* columnName) { return RowCol(row, GetCol(columnName)); }

// The reference points into the table and holds only until its cells are changed or moved.
const std::string& CDelimitedArray::RowCol(unsigned row, unsigned column) const
{
    if (column >= m_fieldCount || row >= GetSize()) return SharedEmptyCell();
    return m_cells[static_cast<int>(RowColIndex(row, column))];
}

const std::string& CDelimitedArray::RowCol(unsigned row, const char* columnName) const
{
    return RowCol(row, GetCol(columnName));
}

// Scans from the top and returns the first match. The same value stands for no match and for a
// column that does not exist, and a null value looks for an empty cell.
unsigned CDelimitedArray::FindValue(unsigned column, const char* value, bool caseSensitive) const
{
    if (column >= m_fieldCount) return UNKNOWN_KEY_VALUE;
    const char* v = value ? value : "";
    unsigned rows = GetSize();
    for (unsigned r = 0; r < rows; ++r) {
        const std::string& cell = m_cells[static_cast<int>(RowColIndex(r, column))];
        if (caseSensitive ? cell == v : platform::EqualNoCase(cell, v)) return r;
    }
    return UNKNOWN_KEY_VALUE;
}

unsigned CDelimitedArray::FindValue(const char* columnName, const char* value, bool caseSensitive) const
{
    return FindValue(GetCol(columnName), value, caseSensitive);
}

unsigned CDelimitedArray::FindKey(const char* key, bool caseSensitive) const
{
    if (m_keyColumn == UNKNOWN_KEY_VALUE) return UNKNOWN_KEY_VALUE;
    // With duplicate keys the two ways can differ: for three equal keys halving returns row 1, the
    // linear search row 0.
    if (m_sorted) return FindSortedKey(key, caseSensitive);
    return FindValue(m_keyColumn, key, caseSensitive);
}

// Stays linear even for a sorted table, because text order is not number order: "10" sorts before
// "9". A cell without leading digits reads as 0 and so matches 0.
unsigned CDelimitedArray::FindKey(long value) const
{
    if (m_keyColumn == UNKNOWN_KEY_VALUE || m_keyColumn >= m_fieldCount) return UNKNOWN_KEY_VALUE;
    unsigned rows = GetSize();
    for (unsigned r = 0; r < rows; ++r)
        if (ReadDecimal(m_cells[static_cast<int>(RowColIndex(r, m_keyColumn))]) == value) return r;
    return UNKNOWN_KEY_VALUE;
}

// Halving works with and without case, since keys that differ only in case are neighbours. For
// keys a, c, e and the key b, row 1 is too high, row 0 too low, then low passes high and the
// search ends.
unsigned CDelimitedArray::FindSortedKey(const char* key, bool caseSensitive) const
{
    unsigned rows = GetSize();
    // The test for no rows also keeps rows - 1 below from wrapping around.
    if (m_keyColumn == UNKNOWN_KEY_VALUE || m_keyColumn >= m_fieldCount || rows == 0) return UNKNOWN_KEY_VALUE;
    const char* k = key ? key : "";
    unsigned low = 0, high = rows - 1;
    while (low <= high) {
        unsigned middle = low + (high - low) / 2;
        int c = CompareKeys(m_cells[static_cast<int>(RowColIndex(middle, m_keyColumn))], k, caseSensitive);
        if (c == 0) return middle;
        if (c < 0) {
            if (middle == rows - 1) break;
            low = middle + 1;
        } else {
            // The indexes are unsigned, so middle - 1 at row 0 would wrap to a huge value and keep
            // the loop going.
            if (middle == 0) break;
            high = middle - 1;
        }
    }
    return UNKNOWN_KEY_VALUE;
}

std::string CDelimitedArray::FormatAsLogDump() const
{
    std::vector<size_t> width(m_fieldCount, 0);
    unsigned rows = GetSize();
    for (unsigned c = 0; c < m_fieldCount; ++c) {
        if (static_cast<int>(c) < m_header.GetSize()) width[c] = m_header[static_cast<int>(c)].size();
        // Room for the "(KEY)" mark, 5 characters. A key column Id with cells 7 and 120 gets width
        // 7.
        if (c == m_keyColumn) width[c] += 5;
        for (unsigned r = 0; r < rows; ++r)
            width[c] = std::max(width[c], m_cells[static_cast<int>(RowColIndex(r, c))].size());
    }
    auto pad = [](std::string text, size_t w) {
        // One more than the width leaves a blank between columns; nothing is cut, since the width
        // covers the longest text of the column.
        text.resize(w + 1, ' ');
        return text;
    };
    std::string out = "\n";
    if (m_hasHeader) {
        for (unsigned c = 0; c < m_fieldCount; ++c) {
            std::string name = static_cast<int>(c) < m_header.GetSize() ? m_header[static_cast<int>(c)] : std::string();
            if (c == m_keyColumn) name += "(KEY)";
            out += pad(name, width[c]);
        }
        out += '\n';
    }
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < m_fieldCount; ++c) out += pad(m_cells[static_cast<int>(RowColIndex(r, c))], width[c]);
        out += '\n';
    }
    return out;
}

// Takes out m_fieldCount cells in a row: with 3 columns, row 1 is cells 3 to 5. The remaining rows
// keep their order, so m_sorted stays true, but row handles past this one now refer to the next
// row.
void CDelimitedArray::RemoveRow(unsigned row)
{
    if (row >= GetSize()) return;
    m_cells.RemoveAt(static_cast<int>(RowColIndex(row, 0)), static_cast<int>(m_fieldCount));
}
