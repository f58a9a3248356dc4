/*
 * Turns HTML anchors or bare words into style runs that carry a CStyleLink, and finds and opens
 * those links again. ExtractHtmlLinks builds the tag-free text while it places runs, and installs
 * that text only when the anchors pair up; MarkBareLinkWords leaves the text as it is and only
 * adds runs. Both place their runs through AddLinkStyle, with the shared link font and colour.
 * Offsets count characters of the tag-free text, with the end exclusive until AddLinkStyle
 * converts it.
 */
#include "costdesk/model/Links.h"

#include "costdesk/model/HtmlTokens.h"
#include "costdesk/model/ModelServices.h"
#include "costdesk/model/Paragraph.h"
#include "libs/commonutil/PathUtil.h"
#include "libs/commonutil/ProcessUtil.h"

#include <cctype>
#include <vector>

bool ExtractHref(CStyleLink& link, const std::string& tag)
{
    link.target = tag;
    size_t href = tag.find("href=\"");
    if (href == std::string::npos) return false;
    std::string rest = tag.substr(href + 6);
    // The target is narrowed step by step, so a failed search leaves the text reached so far;
    // ExtractHtmlLinks ignores the result and uses that target.
    link.target = rest;
    size_t quote = rest.rfind('"');
    if (quote == std::string::npos) return false;
    link.target = rest.substr(0, quote);
    return true;
}

const CFont* GetLinkFont()
{
    return ModelServices().GetCachedFont(LogFont{"Arial", -200, 400, false, true, false, 0, 4, 2, 2, 0x22});
}

COLORREF GetLinkColor() { return ModelServices().GetColor(12); }

HRESULT AddLinkStyle(CParagraph& paragraph, const CFont* font, COLORREF colour, const CStyleLink& link, int start,
                     int end)
{
    if (!font) return E_FAIL;
    // An empty link covers no character.
    if (end <= start) return S_OK;
    auto* style = new CStyle(font);
    style->SetTextColor(colour);
    style->SetLink(link);
    // SetStyleRange takes the last character, not the one after it: start 4 and end 8 cover
    // characters 4 to 7.
    paragraph.SetStyleRange(style, start, end - 1);
    return S_OK;
}

int ExtractHtmlLinks(CParagraph& paragraph, const std::string& text)
{
    static const char* const names[] = {"a"};
    std::string out, current, token;
    bool inAnchor = false, malformed = false;
    int count = 0;
    CStyleLink link;
    std::string rest = text;
    bool isTag = false, known = false, closing = false;
    while (ParseHtmlTag(rest, isTag, known, closing, token, names, 1)) {
        if (isTag && known) {
            // An opening tag needs inAnchor false and a closing tag needs it true, so inequality
            // catches both a nested anchor and a stray closing tag.
            if (inAnchor != closing) {
                malformed = true;
                break;
            }
            inAnchor = !closing;
            if (!closing) {
                link = CStyleLink{};
                ExtractHref(link, token);
                // Flushing the text before the anchor makes out.size() the offset at which the
                // link text will start.
                out += current;
                current.clear();
            } else {
                link.text = current;
                // With "See " already in out and "this" as link text, start is 4 and the exclusive
                // end is 8.
                int start = static_cast<int>(out.size());
                out += current;
                if (!IsRemoteWebLink(link.target))
                    AddLinkStyle(paragraph, GetLinkFont(), GetLinkColor(), link,
                                 start, start + static_cast<int>(link.text.size()));
                current.clear();
                ++count;
            }
        } else {
            current += token;
        }
    }
    if (!malformed && !inAnchor) {
        out += current;
        paragraph.SetText(out, 0);
        return count;
    }
    // Malformed: the text keeps its tags and loses every link run.
    const int length = static_cast<int>(paragraph.GetText().size());
    int offset = 0;
    while (offset <= length) {
        const CStyleLink* found = nullptr;
        const CKeyedStyleList& runs = paragraph.GetStyleRuns();
        int index = runs.FindLastAtOrBefore(offset);
        if (index >= 0 && runs.GetRun(index).style) found = runs.GetRun(index).style->GetLink();
        int runStart = paragraph.GetRunStartAt(offset);
        int next = 0;
        // The next run is looked up before the removal below, which changes the run list.
        bool hasNext = paragraph.GetNextRunStart(runStart, &next) != 0;
        if (found) {
            CStyle* removed = paragraph.RemoveStyleRunAt(runStart);
            // Several runs may point to one style, so it is deleted only when no remaining run
            // uses it.
            bool stillUsed = false;
            for (int i = 0; i < runs.GetCount(); ++i) stillUsed = stillUsed || runs.GetRun(i).style == removed;
            if (!stillUsed) delete removed;
        }
        // A next start that does not lie beyond offset would loop for ever.
        if (!hasNext || next <= offset) break;
        offset = next;
    }
    return 0;
}

int MarkBareLinkWords(CParagraph& paragraph)
{
    const std::string text = paragraph.GetText();
    const int length = static_cast<int>(text.size());
    int marked = 0;
    int position = 0;
    while (length > 0) {
        int start = 0, end = 0;
        std::string word = ExtractWordFromStringAtPoint(text.c_str(), position, start, end);
        if (IsValidLink(word) && !IsRemoteWebLink(word)) {
            CStyleLink link{word, word};
            // The run's length comes from the word; end only says where the next search begins.
            if (SUCCEEDED(AddLinkStyle(paragraph, GetLinkFont(), GetLinkColor(), link, start,
                                       start + static_cast<int>(word.size()))))
                ++marked;
        }
        if (end <= 0 || end >= length || end <= position) break;
        position = end;
    }
    return marked;
}

const CStyleLink* GetLinkAt(const CParagraph& paragraph, int offset)
{
    const CKeyedStyleList& runs = paragraph.GetStyleRuns();
    int index = runs.FindLastAtOrBefore(offset);
    if (index < 0 || !runs.GetRun(index).style) return nullptr;
    return runs.GetRun(index).style->GetLink();
}

bool OpenLink(const CStyleLink& link)
{
    if (link.target.empty()) return false;
    return SurfThisLink(link.target);
}
