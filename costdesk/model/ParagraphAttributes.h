// The optional attribute record of a root paragraph and its ";"-separated KEY(values) text.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/MatrixId.h"
#include "platform/base/base.h"

#include <cstdint>
#include <set>
#include <string>

class CArchive;

// Holds each attribute at a value that means "not set" (zero, an empty string or an empty list),
// and the Has methods test for that value. There is no separate list of which items are present,
// so setting a field to its unset value removes the item from the text too.
class CParagraphAttributes {
public:
    // Parse statuses.
    enum Status {
        // The paragraph kinds compare the status with plain 0 and 1, so the values of these first
        // two must not change.
        ParseOk = 0,
        ParseEmpty = 1,
        ParseSecondGroup = 2,
        // The one failure that lets parsing go on, and the one ParseFromLine can forgive.
        ParseUnknownItem = 3,
        ParseLongNotText = 4,
        ParseSyntax = 5,
        ParseBadValue = 6,
    };

    CParagraphAttributes() = default;

    std::string Format() const;
    int Parse(const std::string& text);
    // Parses the first bracketed group of a source line into record.
    static int ParseFromLine(const std::string& sourceLine, CParagraphAttributes& record, int typeCode,
                             const std::string& text, bool strict);
    static std::string StripAttributeTag(const std::string& line);
    // The index-th field of a separated text, honouring quotes and escapes.
    static void ExtractQuotedField(std::string& out, const std::string& text, int index, char separator,
                                   char quote, char escape);

    void Serialize(CArchive& ar);

    // Builds the whole text to find out, so it costs as much as Format. A field Format does not
    // write, such as a picture name without a number, leaves the record empty.
    bool IsEmpty() const { return Format().empty(); }
    // Assigns a default record, so a new field is reset too as long as it has a default
    // initializer.
    void Clear() { *this = CParagraphAttributes(); }
    bool operator==(const CParagraphAttributes& other) const;

    bool HasUid() const { return !m_uid.empty(); }
    const std::string& GetUid() const { return m_uid; }

    // All three parts must be non-zero; a partly filled origin counts as none and is not written.
    bool HasOrigin() const { return m_originBook != 0 && m_originPage != 0 && m_originRecord != 0; }
    void GetOrigin(uint16_t& book, uint16_t& page, uint32_t& record) const
    {
        book = m_originBook;
        page = m_originPage;
        record = m_originRecord;
    }
    // Compares the stored numbers as they are, so two records without an origin also match.
    bool SameOrigin(const CParagraphAttributes& o) const
    {
        return m_originBook == o.m_originBook && m_originPage == o.m_originPage && m_originRecord == o.m_originRecord;
    }
    void SetOrigin(uint16_t book, uint16_t page, uint32_t record)
    {
        m_originBook = book;
        m_originPage = page;
        m_originRecord = record;
    }

    bool HasAnyKeys() const { return !m_eqpKeys.IsEmpty() || !m_matKeys.IsEmpty(); }
    bool HasMatrixId() const { return !m_matrixId.IsNull(); }
    const CLSID& GetMatrixId() const { return m_matrixId; }
    // A null id removes the matrix id.
    void SetMatrixId(const CLSID& id) { m_matrixId = id; }
    std::string GetMatrixIdText() const;

    bool HasPicture() const { return m_pictureNumber != 0; }
    int32_t GetPictureNumber() const { return m_pictureNumber; }
    const std::string& GetPictureName() const { return m_pictureName; }
    void ClearPicture()
    {
        m_pictureNumber = 0;
        m_pictureName.clear();
    }

    bool HasBold() const { return m_boldStart != 0 || m_boldEnd != 0; }
    uint16_t GetBoldStart() const { return m_boldStart; }
    uint16_t GetBoldEnd() const { return m_boldEnd; }
    // Takes positions from 0, not the ones from 1 seen in the text; an end of 0xFFFF reaches to
    // the end of the paragraph. The pair 0, 0 is the same as ClearBold.
    void SetBold(uint16_t start, uint16_t end)
    {
        m_boldStart = start;
        m_boldEnd = end;
    }
    void ClearBold() { m_boldStart = m_boldEnd = 0; }

    bool IsLong() const { return m_long != 0; }
    void ClearLong() { m_long = 0; }

    bool HasEqpKeys() const { return !m_eqpKeys.IsEmpty(); }
    const CMatrixIdList& GetEqpKeys() const { return m_eqpKeys; }
    // This and HasMatKeys are never both true, as one list serves both kinds and the flag picks
    // one.
    bool HasSkuKeys() const { return m_skuFlag && !m_matKeys.IsEmpty(); }
    bool HasMatKeys() const { return !m_skuFlag && !m_matKeys.IsEmpty(); }
    const CMatrixIdList& GetMatKeys() const { return m_matKeys; }
    // Replaces the material keys (MATKEY, or SKUKEY when the record has the SKU flag).
    void SetMatKeys(const CMatrixIdList& keys) { m_matKeys = keys; }
    // Unlike the material keys, the equipment keys have no flag that changes their keyword.
    void SetEqpKeys(const CMatrixIdList& keys) { m_eqpKeys = keys; }
    std::string GetSkuText() const;

    bool HasTabs() const { return !m_tabs.empty(); }
    const std::string& GetTabs() const { return m_tabs; }
    void SetTabs(const std::string& tabs) { m_tabs = tabs; }
    void ClearTabs() { m_tabs.clear(); }

    bool HasBlockStart() const { return m_blockStart != 0; }
    int32_t GetBlockStart() const { return m_blockStart; }
    bool HasBlockEnd() const { return m_blockEnd != 0; }
    int32_t GetBlockEnd() const { return m_blockEnd; }

    bool HasUpc() const { return !m_upc.empty(); }
    const std::string& GetUpc() const { return m_upc; }

    bool HasKeywords() const { return !m_keywords.empty(); }
    const std::set<std::string>& GetKeywords() const { return m_keywords; }

    bool HasBookmark() const { return m_bookmark != 0; }
    int32_t GetBookmark() const { return m_bookmark; }

    bool GetNoMatrix() const { return m_noMatrix; }
    // There is no setter for the opposite; only Clear or assigning another record resets it.
    void SetNoMatrix() { m_noMatrix = true; }

    bool HasAdjustments() const { return !m_adjustments.IsEmpty(); }
    const CAdjustmentSet& GetAdjustments() const { return m_adjustments; }
    void SetAdjustments(const CAdjustmentSet& set) { m_adjustments = set; }

private:
    int ParseKeywords(const std::string& value);

    std::string m_pictureName;
    // Zero means no picture, whatever the name holds; Parse keeps the number within 1 to 65535.
    int32_t m_pictureNumber = 0;
    // Both ends count from 0, and both at 0 mean no bold.
    uint16_t m_boldStart = 0;
    uint16_t m_boldEnd = 0;
    int32_t m_long = 0;
    // Holds the tag of a paragraph type, from which the text paragraphs borrow their tab stops.
    std::string m_tabs;
    CMatrixIdList m_eqpKeys;
    // Tells whether the list below holds SKU keys. SetMatKeys leaves it alone, so replacing the
    // keys keeps their kind.
    bool m_skuFlag = false;
    CMatrixIdList m_matKeys;
    CLSID m_matrixId{};
    int32_t m_blockEnd = 0;
    int32_t m_blockStart = 0;
    std::string m_upc;
    // Kept without the surrounding quotes and escapes, which Format adds.
    std::set<std::string> m_keywords;
    int32_t m_bookmark = 0;
    CAdjustmentSet m_adjustments;
    bool m_noMatrix = false;
    std::string m_uid;
    uint16_t m_originBook = 0;
    uint16_t m_originPage = 0;
    uint32_t m_originRecord = 0;
};
