// Anchors and bare link words in text paragraphs.
#include "TestDoc.h"
#include "costdesk/model/HtmlTokens.h"
#include "costdesk/model/Links.h"
#include "costdesk/model/ParagraphKinds.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

namespace {

// The link runs of a paragraph as (start, end, target).
struct LinkRun {
    // The range is half-open: "Plan" in "See Plan now" is 4 to 8, where 8 is the position just
    // after the last letter.
    int start, end;
    std::string target;
    // Comparing member by member is what lets EXPECT_EQ match whole vectors of runs.
    friend bool operator==(const LinkRun&, const LinkRun&) = default;
};

std::vector<LinkRun> LinkRuns(const CParagraph& p)
{
    std::vector<LinkRun> out;
    const CKeyedStyleList& runs = p.GetStyleRuns();
    const int length = static_cast<int>(p.GetText().size());
    // A style run stores only where it starts. It therefore ends where the next one starts, and
    // the last one ends at the length of the text.
    for (int i = 0; i < runs.GetCount(); ++i) {
        // A run may have no style, so the pointer is tested before its link is read.
        const CStyleLink* link = runs.GetRun(i).style ? runs.GetRun(i).style->GetLink() : nullptr;
        if (!link) continue;
        int end = i + 1 < runs.GetCount() ? runs.GetRun(i + 1).start : length;
        out.push_back(LinkRun{runs.GetRun(i).start, end, link->target});
    }
    return out;
}

// googletest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of LinkRun. Without it a failed comparison would not show readable runs.
void PrintTo(const LinkRun& r, std::ostream* os) { *os << "(" << r.start << "," << r.end << "," << r.target << ")"; }

} // namespace

TEST(TextLinks, AnchorsBecomeLinkRuns)
{
    ServicesScope services;
    TestDoc doc;
    struct {
        const char* source;
        const char* text;
        std::vector<LinkRun> links;
        const char* what;
    } cases[] = {
        {"See <a href=\"file:plan.pdf\">Plan</a> now", "See Plan now", {{4, 8, "file:plan.pdf"}}, "a file link"},
        {"<A HREF=\"x\">no</A> more", "no more", {{0, 2, "<A HREF=\"x\">"}},
         "tag names ignore case; without href=\" the target is the whole tag"},
        {"Go <a href=\"http://example.com/\">there</a>.", "Go there.", {}, "a web link loses its tags, gets no run"},
        {"<a href=\"mailto:bob@example.com\" target=\"x\">Bob</a> and <b>bold</b>",
         "Bob and <b>bold</b>",
         {{0, 3, "mailto:bob@example.com\" target=\"x"}},
         "the target runs to the last quote; other tags stay"},
        {"a <a href=\"file:x\"><a href=\"file:y\">nested</a></a>", nullptr, {}, "an anchor inside an anchor"},
        {"stray </a> close", nullptr, {}, "a closing tag without an opening one"},
        {"open <a href=\"file:x\">never closed", nullptr, {}, "an anchor left open"},
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2", {}, "a less-than sign is text"},
    };
    for (const auto& c : cases) {
        CParagraphPT_TEXT p;
        // The owner has to be set before the source is read, because a paragraph without one keeps
        // its tags as text, as the last block of this test shows.
        p.SetOwner(&doc);
        ASSERT_EQ(p.SetFromString(c.source, "T", 0), 1) << c.what;
        // A null text in the table means the source must come through unchanged, tags included.
        // The malformed anchors use this.
        EXPECT_EQ(p.GetText(), c.text ? c.text : c.source) << c.what;
        EXPECT_EQ(LinkRuns(p), c.links) << c.what;
    }

    // The count includes web links; a malformed text gives 0 and keeps no link run.
    CParagraphPT_TEXT p;
    p.SetOwner(&doc);
    p.SetText("<a href=\"http://a.b\">A</a> <a href=\"file:c\">C</a>");
    // SetText leaves the tags in place, so this direct call still finds both anchors. The web link
    // counts towards the 2 although it gets no run.
    EXPECT_EQ(ExtractHtmlLinks(p, p.GetText()), 2);
    EXPECT_EQ(p.GetText(), "A C");
    // Positions refer to the text after the tags are gone: in "A C" the second link covers 2 to 3.
    EXPECT_EQ(LinkRuns(p), (std::vector<LinkRun>{{2, 3, "file:c"}}));
    // The second anchor is never closed. That rejects the whole text, so the complete first link
    // must not leave its run behind or lose its tags either.
    p.SetText("<a href=\"file:c\">C</a> <a>");
    EXPECT_EQ(ExtractHtmlLinks(p, p.GetText()), 0);
    EXPECT_EQ(p.GetText(), "<a href=\"file:c\">C</a> <a>");
    EXPECT_TRUE(LinkRuns(p).empty());
    EXPECT_FALSE(p.GetStyleRuns().IsEmpty()); // the plain runs stay

    // The link style: underlined Arial in application colour 12.
    CParagraphPT_TEXT styled;
    styled.SetOwner(&doc);
    styled.SetFromString("<a href=\"file:x\">X</a>", "T", 0);
    // Only "X" remains once the tags are removed, so position 0 already carries the link style.
    const CStyle* style = styled.GetStyleAt(0);
    ASSERT_NE(style->GetLink(), nullptr);
    EXPECT_EQ(style->GetLink()->text, "X");
    EXPECT_EQ(style->GetTextColor(), services.services.GetColor(12));
    EXPECT_EQ(style->GetFont()->GetLogFont(), (LogFont{"Arial", -200, 400, false, true, false, 0, 4, 2, 2, 0x22}));
    CStyleLink link;
    // With null as the second argument the call has to report E_FAIL.
    EXPECT_EQ(AddLinkStyle(styled, nullptr, 0, link, 0, 1), E_FAIL);

    // Without an owner nothing is marked.
    CParagraphPT_TEXT unowned;
    unowned.SetFromString("See <a href=\"file:x\">X</a>", "T", 0);
    EXPECT_EQ(unowned.GetText(), "See <a href=\"file:x\">X</a>");
}

TEST(TextLinks, BareLinkWords)
{
    ServicesScope services;
    TestDoc doc;
    // Bare words have no tags to remove, so the text stays as it is and only runs are added. The
    // file word follows nine characters and is 19 long, which gives 9 to 28. Web addresses get no
    // run here either.
    struct {
        const char* text;
        std::vector<LinkRun> links;
    } cases[] = {
        {"write mailto:bob@example.com today", {{6, 28, "mailto:bob@example.com"}}},
        {"see www.example.com or http://example.com", {}},
        {"plans at file:/srv/plans.pdf", {{9, 28, "file:/srv/plans.pdf"}}},
        {"ask bob@example.com", {{4, 19, "bob@example.com"}}},
        {"no links here", {}},
    };
    for (const auto& c : cases) {
        CParagraphPT_TEXT p;
        p.SetOwner(&doc);
        ASSERT_EQ(p.SetFromString(c.text, "T", 0), 1);
        EXPECT_EQ(p.GetText(), c.text);
        // The target is the word exactly as written; a mail address without a scheme does not have
        // one put in front.
        EXPECT_EQ(LinkRuns(p), c.links) << c.text;
    }
}

TEST(TextLinks, HrefAndTokens)
{
    struct {
        const char* tag;
        bool result;
        const char* target;
    } hrefs[] = {
        {"<a href=\"file:x\">", true, "file:x"},
        {"<a href=\"file:x\" title=\"t\">", true, "file:x\" title=\"t"},
        {"<a name=\"n\">", false, "<a name=\"n\">"},
        {"<a href=\"unclosed>", false, "unclosed>"},
    };
    // The target is filled in even when the result is false: with the whole tag if there is no
    // href, or with everything after the opening quote if no closing quote follows.
    for (const auto& c : hrefs) {
        CStyleLink link;
        EXPECT_EQ(ExtractHref(link, c.tag), c.result) << c.tag;
        EXPECT_EQ(link.target, c.target) << c.tag;
    }

    // The link extraction's tokens: a "<" opening no complete tag is text up to the next "<".
    static const char* const names[] = {"a"};
    std::string text = "x <a href=\"y\">z</A><abbr>< b</a";
    bool isTag, known, closing;
    std::string token;
    std::vector<std::string> tokens;
    std::vector<int> kinds; // 0 text, 1 known tag, 2 known closing tag, 3 other tag
    // Each call cuts one token off the front of text and returns false once nothing is left, which
    // ends the loop. The list holds only "a", so "<abbr>" counts as another tag and is not taken
    // for an "a" with something after it.
    while (ParseHtmlTag(text, isTag, known, closing, token, names, 1)) {
        tokens.push_back(token);
        kinds.push_back(!isTag ? 0 : !known ? 3 : closing ? 2 : 1);
    }
    // Joined together, the tokens give back the input; no character is dropped, not even from the
    // unfinished "</a" at the end.
    EXPECT_EQ(tokens, (std::vector<std::string>{"x ", "<a href=\"y\">", "z", "</A>", "<abbr>", "< b", "</a"}));
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 0, 2, 3, 0, 0}));
}

TEST(HtmlTokens, TokensAndTheirKinds)
{
    struct {
        const char* text;
        const char* token;
        bool isTag, isClosing, isKnown;
        const char* rest;
    } cases[] = {
        {"</BODY>rest", "</BODY>", true, true, true, "rest"},
        {"a <bc", "a ", false, false, false, "<bc"},
        {"text <", "text ", false, false, false, "<"},
        {"<no close", "<no close", false, false, false, ""},
        {"<>x", "<>x", false, false, false, ""},
        {"<custom attr=1>t", "<custom attr=1>", true, false, false, "t"},
        {"<a <b>", "<a ", false, false, false, "<b>"},
        {"< b>x", "< b>x", false, false, false, ""},
        {"</Meta x>y", "</Meta x>", true, true, true, "y"},
        {"<html\n>", "<html\n>", true, false, true, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text, token;
        // The flags start as true, so each false expected below proves that the call wrote the
        // flag itself.
        bool isTag = true, isKnown = true, isClosing = true;
        // With a null name list BODY, Meta and html are still known, so null selects built-in
        // names. In "<a <b>" the second "<" comes before any ">", which makes "<a " plain text.
        EXPECT_TRUE(ParseHtmlTag(text, isTag, isKnown, isClosing, token, nullptr, 0)) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(isTag, c.isTag) << c.text;
        EXPECT_EQ(isClosing, c.isClosing) << c.text;
        EXPECT_EQ(isKnown, c.isKnown) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    std::string empty, token;
    bool isTag, isKnown, isClosing;
    EXPECT_FALSE(ParseHtmlTag(empty, isTag, isKnown, isClosing, token, nullptr, 0));

    // The classifier alone: refused shapes, and a count below 1 compares nothing.
    std::string name;
    EXPECT_FALSE(ClassifyHtmlTag("", name, isClosing, isKnown, nullptr, 0));
    EXPECT_FALSE(ClassifyHtmlTag("abc", name, isClosing, isKnown, nullptr, 0));
    EXPECT_FALSE(ClassifyHtmlTag("<abc", name, isClosing, isKnown, nullptr, 0));
    static const char* const names[] = {"a"};
    // The result tells only whether the shape is that of a tag. The name comes back in lower case
    // and without attributes, while isKnown stays false because no names are compared.
    EXPECT_TRUE(ClassifyHtmlTag("<A href=x>", name, isClosing, isKnown, names, 0));
    EXPECT_EQ(name, "a");
    EXPECT_FALSE(isKnown);
    EXPECT_TRUE(ClassifyHtmlTag("</A>", name, isClosing, isKnown, names, 1));
    EXPECT_TRUE(isClosing && isKnown);
}

TEST(TextLinks, OpeningALocalLinkAsksFirst)
{
    ServicesScope services;
    TestDoc doc;
    CParagraphPT_TEXT p;
    p.SetOwner(&doc);
    p.SetFromString("See <a href=\"file:/tmp/plan.sh\">Plan</a>", "T", 0);
    // "Plan" covers 4 to 8 once the tags are gone, so position 5 lies in the link and position 2
    // in the plain "See".
    const CStyleLink* link = GetLinkAt(p, 5);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(GetLinkAt(p, 2), nullptr);

    platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService scope(prompt);
    // The answer is queued before the link is opened, since OpenLink asks while it runs. A No must
    // make it return false.
    prompt.Answer(platform::ui::IDNO);
    EXPECT_FALSE(OpenLink(*link));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find("/tmp/plan.sh"), std::string::npos);
    // A link with no target is refused without a question, so the count of prompts stays at 1.
    EXPECT_FALSE(OpenLink(CStyleLink{}));
    EXPECT_EQ(prompt.Asked().size(), 1u);
}
