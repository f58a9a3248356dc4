// libFuzzer entry over the XML the estimate reads from its files: any bytes, as Windows-1252
// text, through the reader, the author and project information and an order's add-in data.
// A document the reader accepts leaves a tree within the reader's bounds; one it refuses leaves
// no tree, the author information unchanged and the add-in data untouched. Inputs reach the
// largest seed, an order of 1,000 lines (scripts/run-fuzzers), so that nested entities and deep
// or long documents are tried.
#include "FuzzSupport.h"
#include "costdesk/paragraphs/Xml.h"
#include "costdesk/estimate/AuthorProjectInfo.h"
#include "costdesk/estimate/EstimateDoc.h"
#include "platform/base/base.h"

#include <algorithm>
#include <vector>

namespace {

// Elements and the text they keep, and the depth reached, walking the tree without recursion.
void Measure(const XmlElement& root, size_t& text, unsigned& depth)
{
    std::vector<std::pair<XmlElement, unsigned>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [element, level] = pending.back();
        pending.pop_back();
        depth = std::max(depth, level);
        if (element.IsText()) {
            text += element.GetText().size();
            continue;
        }
        text += element.GetName().size();
        for (const auto& [name, value] : element.GetAttributes()) text += name.size() + value.size();
        for (const XmlElement& child : element.GetChildren()) pending.emplace_back(child, level + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = platform::Cp1252ToUtf16(std::string(reinterpret_cast<const char*>(data), size));

    XmlDocument document(text);
    const bool parsed = document.Parse();
    size_t kept = 0;
    unsigned depth = 0;
    Measure(document.GetRoot(), kept, depth);
    if (document.IsOverLimit()) {
        FUZZ_CHECK(!parsed);
        FUZZ_CHECK(document.GetRoot().GetName().empty() && document.GetRoot().GetChildren().empty());
    } else {
        FUZZ_CHECK(kept <= XmlReadLimits::kMaxTreeText);
        FUZZ_CHECK(depth <= XmlReadLimits::kMaxDepth + 2);
    }

    CAuthorProjectInfo author;
    author.m_company[CAuthorProjectInfo::CompanyName] = u"kept";
    if (!author.ParseAuthorProjectInfoXml(text)) {
        FUZZ_CHECK(document.IsOverLimit());
        FUZZ_CHECK(author.m_company[CAuthorProjectInfo::CompanyName] == u"kept");
    }

    std::u16string addInData = text;
    if (!CEstimateDoc::BuildUserEnvironmentData(addInData, platform::OleDateTime::Null()))
        FUZZ_CHECK(addInData == text);
    return 0;
}
