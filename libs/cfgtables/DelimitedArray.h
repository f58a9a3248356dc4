// Delimited text tables: rows of text cells split on one delimiter character, with an optional
// header row of column names, optional comment skipping and an optional sorted key column.
#pragma once

#include "platform/base/base.h"
#include "platform/file/file.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IStream;
namespace cfgtables {
class LineScanner;
}

// The text type of the table signatures: the standard string.
using MfcStringAdaptor = std::string;

// A growable array of texts with a linear search.
class CSearchableStringArray {
public:
    CSearchableStringArray() = default;
    CSearchableStringArray(const CSearchableStringArray&) = default;
    CSearchableStringArray& operator=(const CSearchableStringArray&) = default;
    ~CSearchableStringArray() = default;

    // Index of the first item equal to text (exact bytes when caseSensitive, else without regard
    // to case), -1 when none.
    int Find(const char* text, int caseSensitive) const;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    int Add(const std::string& item)
    {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    int Add(std::string&& item)
    {
        m_items.push_back(std::move(item));
        return GetSize() - 1;
    }
    const std::string& GetAt(int index) const { return m_items.at(static_cast<size_t>(index)); }
    std::string& ElementAt(int index) { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(int index, const std::string& item) { m_items.at(static_cast<size_t>(index)) = item; }
    const std::string& operator[](int index) const { return GetAt(index); }
    std::string& operator[](int index) { return ElementAt(index); }
    void RemoveAll() { m_items.clear(); }
    // Removes count items from index; the part outside the array is ignored.
    void RemoveAt(int index, int count = 1)
    {
        if (index < 0 || count <= 0 || index >= GetSize()) return;
        auto first = m_items.begin() + index;
        m_items.erase(first, count >= GetSize() - index ? m_items.end() : first + count);
    }
    void SetSize(int size) { m_items.resize(size < 0 ? 0 : static_cast<size_t>(size)); }

private:
    std::vector<std::string> m_items;
};

class CDelimitedArray;

// One cell of a table as RowCol gives it. A cell outside the table reads as empty and drops
// whatever is assigned to it, so no caller can change what another caller reads there.
class CDelimitedCell {
public:
    // value null: a cell outside the table. writable false: a cell of a const table.
    CDelimitedCell(CDelimitedArray* table, const std::string* value, bool writable, unsigned column)
        : m_table(table), m_value(value), m_writable(writable && value != nullptr), m_column(column)
    {
    }
    CDelimitedCell(const CDelimitedCell&) = default;

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    size_t length() const { return str().length(); }
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    // Whether the cell lies inside the table.
    bool IsInside() const { return m_value != nullptr; }

    // Stores text in the cell; dropped outside the table and for a const table.
    CDelimitedCell& operator=(std::string_view text);
    CDelimitedCell& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
    CDelimitedCell& operator=(const std::string& text) { return *this = std::string_view(text); }
    CDelimitedCell& operator=(const CDelimitedCell& other) { return *this = std::string_view(other.str()); }

    friend bool operator==(const CDelimitedCell& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const CDelimitedCell& a, const char* b) { return a.str() == std::string_view(b ? b : ""); }

private:
    CDelimitedArray* m_table;
    const std::string* m_value;
    bool m_writable;
    unsigned m_column;
};

// Row handle: the row index and the owning table. Cells are reached by column index or name.
class CDelimArrayRow {
public:
    CDelimArrayRow(unsigned row, CDelimitedArray* table, bool writable) : m_row(row), m_table(table), m_writable(writable)
    {
    }
    unsigned GetRow() const { return m_row; }
    CDelimitedArray* GetTable() const { return m_table; }
    CDelimitedCell operator[](unsigned column) const;
    CDelimitedCell operator[](const char* columnName) const;

private:
    unsigned m_row;
    CDelimitedArray* m_table;
    bool m_writable; // false for a handle from a const table
};

class CDelimitedArray {
public:
    // Not found, and no key column.
    static constexpr unsigned UNKNOWN_KEY_VALUE = 0xFFFFFFFFu;

    CDelimitedArray();
    CDelimitedArray(const CDelimitedArray&) = default;
    CDelimitedArray& operator=(const CDelimitedArray&) = default;

    // The load operations read lines (CR LF, CR or LF) up to the first empty line or the end.
    // With hasHeader the first line names the columns; otherwise the first line fixes the
    // number of columns. A line with more fields than columns fails the load (E_FAIL); fewer
    // are padded with empty cells. With sortByKey and a key column the rows end in key order.
    virtual HRESULT LoadFromStream(IStream* stream, int hasHeader, char delimiter, unsigned keyColumn,
                                   bool sortByKey);
    virtual HRESULT LoadFromStreamA(IStream* stream, int hasHeader, char delimiter, unsigned keyColumn,
                                    bool sortByKey);
    virtual HRESULT WriteToStreamA(IStream* stream, int withHeader, char delimiter);
    virtual HRESULT LoadFromStringA(const char* text, int hasHeader, char delimiter, unsigned keyColumn,
                                    bool sortByKey);
    // From the file's current position; the file is left just after the last line taken. The
    // bytes of a memory file are split where they lie, those of other files read at once.
    virtual HRESULT LoadFromFileA(CFile& file, int hasHeader, char delimiter, unsigned keyColumn, bool sortByKey);
    // The file's bytes as they are; the file is never changed. Storage errors as structured
    // storage reports them (STG_E_FILENOTFOUND ...).
    virtual HRESULT LoadFromFileA(const char* path, int hasHeader, char delimiter, unsigned keyColumn,
                                  bool sortByKey);
    // Replaces the file (written beside it, then renamed over it); throws CFileException when
    // it cannot be written. S_FALSE for a table without columns.
    virtual HRESULT WriteToFileA(const char* path, int withHeader, char delimiter);
    // An empty table with the columns named by headerLine; E_FAIL when it names none.
    virtual HRESULT Create(const char* headerLine, char delimiter, unsigned keyColumn);
    // Appends a row split from rowLine. Throws (long)E_FAIL on a table without columns and
    // (long)E_INVALIDARG for a line with more fields than the table has columns.
    virtual CDelimArrayRow AddRow(const char* rowLine, char delimiter);
    // Removes one row (later rows move up); nothing for a row out of range.
    void RemoveRow(unsigned row);
    virtual ~CDelimitedArray();

    void Empty();
    void SkipComments(bool skip) { m_skipComments = skip; }
    // The most bytes LoadFromFileA reads from a file, and the format named (with its article) when a
    // file holds more.
    static constexpr size_t kMaxFileBytes = size_t{512} << 20;
    void SetFileLimit(size_t bytes, std::string format)
    {
        m_fileLimit = bytes;
        m_fileFormat = std::move(format);
    }

    unsigned GetSize() const { return m_fieldCount ? static_cast<unsigned>(m_cells.GetSize()) / m_fieldCount : 0; }
    unsigned GetFieldCount() const { return m_fieldCount; }
    unsigned GetKeyColumn() const { return m_keyColumn; }
    bool HasHeader() const { return m_hasHeader; }
    bool IsSorted() const { return m_sorted; }
    const CSearchableStringArray& GetHeader() const { return m_header; }

    int HasColumn(const char* name) const;
    unsigned GetCol(const char* name) const;

    // The cell; out of range an empty cell that cannot be written.
    CDelimitedCell RowCol(unsigned row, unsigned column);
    CDelimitedCell RowCol(unsigned row, const char* columnName);
    const std::string& RowCol(unsigned row, unsigned column) const;
    const std::string& RowCol(unsigned row, const char* columnName) const;

    // No range check.
    CDelimArrayRow operator[](int row) { return CDelimArrayRow(static_cast<unsigned>(row), this, true); }
    CDelimArrayRow operator[](int row) const
    {
        return CDelimArrayRow(static_cast<unsigned>(row), const_cast<CDelimitedArray*>(this), false);
    }

    unsigned FindValue(unsigned column, const char* value, bool caseSensitive) const;
    unsigned FindValue(const char* columnName, const char* value, bool caseSensitive) const;
    unsigned FindKey(const char* key, bool caseSensitive) const;
    unsigned FindKey(long value) const;

    std::string FormatAsLogDump() const;
    void Dump() const {}

protected:
    unsigned FindSortedKey(const char* key, bool caseSensitive) const;
    unsigned RowColIndex(unsigned row, unsigned column) const { return row * m_fieldCount + column; }
    // Splits line into target; returns the number of fields found (padding not counted).
    unsigned AddFieldsToArray(CSearchableStringArray& target, std::string_view line, char delimiter, bool isHeader);
    HRESULT WriteToFile(CFile& file, int withHeader, char delimiter);
    virtual MfcStringAdaptor& ParseField(MfcStringAdaptor& field, int index, bool isHeader);
    virtual MfcStringAdaptor& UnParseField(MfcStringAdaptor& field, int index, bool isHeader);

private:
    friend class CDelimitedCell;
    void CellChanged(unsigned column);
    // AddFieldsToArray with the first delimiter's place already known (npos: none).
    unsigned AddFields(CSearchableStringArray& target, std::string_view line, size_t firstCut, char delimiter,
                       bool isHeader);
    // The load over text split by lines (the delimiter as the scanner's mark); lines.Position()
    // tells how far it read.
    HRESULT LoadFromLines(cfgtables::LineScanner& lines, int hasHeader, char delimiter, unsigned keyColumn,
                          bool sortByKey);
    void SortRows();

    bool m_skipComments = false;
    size_t m_fileLimit = kMaxFileBytes;
    std::string m_fileFormat = "a delimited table";
    unsigned m_keyColumn = UNKNOWN_KEY_VALUE;
    bool m_hasHeader = false;
    bool m_sorted = false;
    unsigned m_fieldCount = 0;
    CSearchableStringArray m_header;
    CSearchableStringArray m_cells;
};
