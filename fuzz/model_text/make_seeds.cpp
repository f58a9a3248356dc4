// Writes model-text inputs: what the model prints (matrix ids, attributes, unit rows, money),
// a placeable metafile and tables in the forms the configuration data holds them.
#include "FuzzSupport.h"
#include "ModelTextKinds.h"
#include "costdesk/model/Currency.h"
#include "costdesk/model/MatrixId.h"
#include "costdesk/model/Metafile.h"
#include "costdesk/model/ParagraphAttributes.h"

namespace {

std::string Seed(ModelTextKind kind, const std::string& body)
{
    return std::string(1, static_cast<char>(kind)) + body;
}

// A placeable header in front of a minimal standard metafile (header record and end record).
std::string Metafile()
{
    std::vector<uint8_t> b;
    platform::AppendLE32(b, kPlaceableMetafileKey);
    platform::AppendLE16(b, 0);
    for (int16_t v : {0, 0, 1440, 720}) platform::AppendLE16(b, static_cast<uint16_t>(v));
    platform::AppendLE16(b, 1440);
    platform::AppendLE32(b, 0);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(b[i] | b[i + 1] << 8);
    platform::AppendLE16(b, checksum);
    // Type, header words, version, size in words (9 + 3), objects, largest record, parameters.
    const uint16_t header[] = {1, 9, 0x300, 12, 0, 0, 3, 0, 0};
    for (uint16_t w : header) platform::AppendLE16(b, w);
    for (uint16_t w : {3, 0, 0}) platform::AppendLE16(b, w);
    return {b.begin(), b.end()};
}

} // namespace

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    seeds.Add("metafile", Seed(kMetafileHeader, Metafile()));
    seeds.Add("units", Seed(kUnitList, "4\r\nB,LF,Lineal Feet,1,1,1,LF,SF,CF,*\r\n,IN,Inches,1,1,12,IN,SI,*,*\r\n"
                                       "B,SF,Square Feet,2,1,1,LF,SF,CF,*\r\n,SY,Square Yards,2,9,1,YD,SY,CY,*\r\n"));
    seeds.Add("html_tokens", Seed(kHtmlTokens, "See <a href=\"x-bookfile://Intro.htm\">Intro</a></BODY>< b<>x <a <b>"));
    seeds.Add("area_factors", Seed(kAreaFactorTable, "hdr\r\n1-1-100,A,2.50\r\n1-1-200,B,4.00\r\n"));

    CMatrixIdList ids;
    ids.Parse("2,50%1-1-5,50%1-1-7");
    seeds.Add("matrix_ids", Seed(kMatrixIds, ids.ToString()));
    seeds.Add("matrix_zip", Seed(kMatrixIds, CMatrixIdList::FromZip(92101).ToString()));

    CParagraphAttributes attributes;
    attributes.Parse("MATKEY(2,1-1-5,50%1-1-7);KEYWORDS(\"a\",\"b, c\");Origin(1,2,3);LABFACT(AR5);MATFACT(AR-10)");
    seeds.Add("attributes", Seed(kAttributes, attributes.Format()));

    seeds.Add("tagged_cost", Seed(kTaggedLine, "2M\tConcrete footing\t\t12.50\t7"));
    seeds.Add("tagged_heading", Seed(kTaggedLine, "H1\tDivision 3 - Concrete"));
    seeds.Add("tagged_text", Seed(kTaggedLine, "T\tPrices include delivery."));

    CCurrency money(-1234567.891);
    seeds.Add("money", Seed(kMoney, money.Format(2, true, false, false)));
    seeds.Add("money_plain", Seed(kMoney, "12.5"));
    return seeds.Done();
}
