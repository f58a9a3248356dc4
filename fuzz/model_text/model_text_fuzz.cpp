// libFuzzer target: the text and picture parsers of the cost model, picked by the first byte
// (ModelTextKinds.h). Matrix ids and attributes must read back what they print.
#include "FuzzSupport.h"
#include "ModelTextKinds.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/HtmlTokens.h"
#include "costdesk/model/MatrixId.h"
#include "costdesk/model/MatrixLookup.h"
#include "costdesk/model/Metafile.h"
#include "costdesk/model/ParagraphAttributes.h"
#include "costdesk/model/TaggedLines.h"
#include "costdesk/model/UnitLists.h"
#include "costdesk/model/Units.h"

// Runs once before the first input and creates the paragraph prototypes, which stay in place for
// all inputs and are destroyed at exit. Each input then goes to one parser, chosen by its first
// byte, and the objects it fills are local to that call. Some cases check a property of the
// result, such as a printed form that reads back the same; others only require that the calls
// return.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CreateParagraphPrototypes();
    std::atexit(DestroyParagraphPrototypes);
    return 0;
}

// Takes the first byte modulo the number of kinds, so every value names a parser: 9 goes to the
// unit list, as 1 does. An empty input has no such byte and is left out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    const std::string text(reinterpret_cast<const char*>(body), length);
    switch (data[0] % kModelTextKinds) {
    case kMetafileHeader: {
        PlaceableMetafileHeader header;
        // A refused block is a valid outcome and ends the case. An accepted one may keep no more
        // bytes than follow the placeable header.
        if (HMETAFILE m = MetafileFromPlaceable(body, length, &header)) {
            FUZZ_CHECK(IsPlaceableMetafile(body, length));
            FUZZ_CHECK(m->GetBits().size() <= length - kPlaceableHeaderSize);
        }
        break;
    }
    case kUnitList: {
        CUnitTable table;
        // Refusing the text with this exception is allowed, and whatever units the table then
        // holds are still checked. Any other exception ends the run.
        try {
            LoadUnitConversions(table, text);
        } catch (const CUnitCalcException&) {
        }
        // The limit of 64 bounds the lookups that one input can cause.
        for (size_t i = 0; i < table.GetSize() && i < 64; ++i) {
            const CUnitOfMeasure& unit = table[i];
            const std::string row = UnitRowText(unit);
            // The text after the row's last tab must lead back to this very element, so pointers
            // are compared. The name lookup below asks less: any unit of that name will do.
            FUZZ_CHECK(UnitFromRowData(table, row.substr(row.rfind('\t') + 1)) == &unit);
            FUZZ_CHECK(table.Find(unit.GetName()) != nullptr);
        }
        break;
    }
    case kAreaFactorTable: {
        CKeywordFactorTable table;
        CMemFile file(body, static_cast<UINT>(length));
        if (SUCCEEDED(table.Load(file))) {
            double value = 0;
            // The first two ids are those of the seed table, so both found and missing ids are
            // tried. Results are not compared, as the input may give any factor or none.
            for (const char* id : {"1-1-100", "1-1-200", "", "0-0-0"}) table.LookupValue(id, value);
            CMatrixIdList list;
            if (list.Parse("2,50%1-1-100,1-1-200") == S_OK) {
                CAdjustment out;
                table.Lookup(list, out);
            }
        }
        break;
    }
    case kMatrixIds: {
        CMatrixIdList list;
        if (list.Parse(text) == S_OK) {
            CMatrixIdList again;
            FUZZ_CHECK(again.Parse(list.ToString()) == S_OK);
            // The lists are compared, not the texts, since the input may be spelled differently
            // from what is printed.
            FUZZ_CHECK(again.SameAs(list));
        }
        break;
    }
    case kAttributes: {
        CParagraphAttributes attributes;
        attributes.Parse(text);
        const std::string printed = attributes.Format();
        CParagraphAttributes again;
        // The first parse may fail in part, so the input is no reference. What was printed is: if
        // it reads back without error, it must print the same again.
        if (again.Parse(printed) == 0) FUZZ_CHECK(again.Format() == printed);
        break;
    }
    case kTaggedLine: {
        const size_t tab = text.find('\t');
        const std::string tag = text.substr(0, tab);
        // Without a tab the whole text is the tag and the line is empty. The test is needed
        // because npos + 1 wraps to 0 and would pass the whole text as the line too.
        const std::string line = tab == std::string::npos ? std::string() : text.substr(tab + 1);
        std::string error;
        ParseTaggedLine(tag, line, 0, &error);
        break;
    }
    case kMoney: {
        CCurrency money;
        money.Parse(text);
        // The parse result is not tested, so formatting also runs on whatever a refused text
        // leaves in the object.
        money.Format(2, true, false, false);
        money.FormatSignificant(12);
        ParseMoney(text);
        break;
    }
    case kHtmlTokens: {
        // Every token takes something off the front, tags are whole "<...>", and the tokens put
        // back together give the text.
        std::string rest = text, token, joined;
        bool isTag = false, isKnown = false, isClosing = false;
        // The parser shortens rest itself. The check for an empty token also stops a parser that
        // makes no progress from looping forever.
        while (ParseHtmlTag(rest, isTag, isKnown, isClosing, token, nullptr, 0)) {
            FUZZ_CHECK(!token.empty());
            FUZZ_CHECK(!isTag || (token.front() == '<' && token.back() == '>'));
            FUZZ_CHECK(!isKnown || isTag);
            joined += token;
        }
        // Stopping early is a failure too: nothing may be left over, whatever the text.
        FUZZ_CHECK(rest.empty() && joined == text);
        break;
    }
    }
    return 0;
}
