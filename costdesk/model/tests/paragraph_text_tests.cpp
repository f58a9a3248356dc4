// The paragraph's text store (a gap at the last edit) against a plain string doing the same.
#include "TestDoc.h"
#include "costdesk/model/ParaViewHint.h"
#include "costdesk/model/ParagraphKinds.h"
#include "costdesk/model/ParagraphText.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Every read the store answers agrees with the model: size, each character, copies of ranges,
// pieces in one run and the whole text.
void ExpectSame(const CParagraphText& text, const std::string& model, std::mt19937& random, const std::string& where)
{
    ASSERT_EQ(text.size(), model.size()) << where;
    ASSERT_EQ(text.empty(), model.empty()) << where;
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(text[i], model[i]) << where << " at " << i;
    ASSERT_EQ(text.Substr(0), model) << where;
    for (int k = 0; k < 4; ++k) {
        const size_t offset = random() % (model.size() + 2);
        const size_t count = random() % 300;
        const std::string expected = offset <= model.size() ? model.substr(offset, count) : std::string();
        ASSERT_EQ(text.Substr(offset, count), expected) << where << " substr " << offset << "+" << count;
        if (offset <= model.size()) {
            ASSERT_TRUE(text.HoldsAt(offset, expected)) << where;
            if (!expected.empty()) {
                std::string changed = expected;
                changed.back() ^= 1;
                ASSERT_FALSE(text.HoldsAt(offset, changed)) << where;
            }
            ASSERT_EQ(std::string(text.Span(offset, count), expected.size()), expected)
                << where << " span " << offset << "+" << count;
        }
    }
}

} // namespace

// Random replacements at random places (so the gap moves both ways, across the whole text and
// by one character), inserts longer than the gap (so it grows), deletes to the ends, reads that
// move the gap (pieces across it) and reads that close it (the whole text), assignments and
// edits of the whole string, all compared with a std::string after every step.
TEST(ParagraphTextStore, RandomEditsAgreeWithAPlainString)
{
    struct Case {
        unsigned seed;
        size_t start;      // characters at the start
        size_t longest;    // longest insert
        int nearBy;        // in 8: how often the next edit lands near the last one
    };
    const Case cases[] = {
        {1, 0, 4, 2},         // from empty, keys
        {2, 50, 200, 4},      // short text, inserts past the least gap
        {3, 5000, 3000, 6},   // long inserts: growth at every size
        {4, 20000, 40, 7},    // a long text typed in near one place
        {5, 3, 1, 0},         // one character at a time anywhere
    };
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
        auto letters = [&](size_t n) {
            std::string s;
            for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + pick(26));
            return s;
        };
        std::string model = letters(c.start);
        CParagraphText text;
        text.Assign(model);
        size_t last = 0;
        for (int step = 0; step < 1500; ++step) {
            const std::string where = "seed " + std::to_string(c.seed) + " step " + std::to_string(step);
            const size_t action = pick(40);
            if (action == 0) {
                // The whole text, closing the gap; the next edit opens it again.
                ASSERT_EQ(text.Str(), model) << where;
            } else if (action == 1) {
                text.Whole() += "Z";
                model += "Z";
            } else if (action == 2) {
                model = letters(pick(2 * c.start + 10));
                text.Assign(model);
            } else if (action == 3) {
                std::string taken = letters(pick(100));
                model = taken;
                text.Adopt(taken);
            } else if (action == 4 && !model.empty()) {
                // A piece of its own text put back elsewhere.
                const size_t from = pick(model.size());
                const size_t count = 1 + pick(std::min<size_t>(model.size() - from, 500));
                const size_t at = pick(model.size() + 1);
                const std::string piece = model.substr(from, count);
                text.Replace(at, 0, std::string_view(text.Span(from, count), count));
                model.insert(at, piece);
            } else {
                // An edit near the last one or anywhere; offsets and counts past the end are kept
                // inside the text.
                size_t at = pick(8) < static_cast<size_t>(c.nearBy)
                                ? std::min(model.size(), last + pick(5) - std::min<size_t>(last, 2))
                                : pick(model.size() + 3);
                size_t count = pick(3) == 0 ? pick(model.size() / 4 + 3) : pick(3);
                const std::string inserted = letters(pick(c.longest + 1));
                text.Replace(at, count, inserted);
                at = std::min(at, model.size());
                count = std::min(count, model.size() - at);
                model.replace(at, count, inserted);
                last = at + inserted.size();
            }
            if (step % 7 == 0 || model.size() < 64) {
                ExpectSame(text, model, random, where);
            } else {
                ASSERT_EQ(text.size(), model.size()) << where;
                const size_t probe = pick(model.size());
                if (!model.empty()) {
                    ASSERT_EQ(text[probe], model[probe]) << where;
                }
            }
        }
        ExpectSame(text, model, random, "seed " + std::to_string(c.seed) + " end");
    }
}

// An edit moves the characters between it and the previous edit, not the text after it: keys
// typed and deleted at the start of a megabyte of text move a few characters each once the gap
// is there, and so do keys going down the text one line at a time.
TEST(ParagraphTextStore, EditsMoveOnlyTheCharactersBetweenThem)
{
    CParagraphText text;
    text.Assign(std::string(1 << 20, 'x'));
    text.Replace(10, 0, "a"); // opens the gap: the text after it moves once
    size_t before = CParagraphText::MovedCharacters();
    for (int key = 0; key < 1000; ++key) text.Replace(11 + static_cast<size_t>(key), 0, "b");
    for (int key = 0; key < 1000; ++key) text.Replace(1010 - static_cast<size_t>(key), 1, "");
    EXPECT_LE(CParagraphText::MovedCharacters() - before, 2000u);
    before = CParagraphText::MovedCharacters();
    for (size_t line = 0; line < 100; ++line) text.Replace(20 + 100 * line, 0, "c");
    EXPECT_LE(CParagraphText::MovedCharacters() - before, 100u * 100u);
    EXPECT_EQ(text.size(), (1u << 20) + 101u);
}

namespace {

struct EditDoc : TestDoc {
    int32_t GetLayoutWidth() const override { return 3000; }
    int32_t GetLayoutHeight() const override { return 15840; }
};

} // namespace

// A text paragraph typed into, deleted from and read line by line at random places, with reads
// of its whole text between (which close the gap): its text is the model's, and its layout the
// one a fresh layout of that text makes. Keys at the start of a long paragraph move only the
// characters between them.
TEST(ParagraphTextStore, ParagraphEditsAndReadsAgreeWithAPlainString)
{
    ServicesScope services;
    EditDoc doc;
    CFixedMetricDC dc;
    std::mt19937 random(108);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };
    std::string model;
    for (int i = 0; i < 3000; ++i) model += i % 7 == 6 ? ' ' : static_cast<char>('a' + pick(26));
    auto owned = std::make_unique<CParagraphPT_TEXT>();
    CParagraphPT_TEXT& p = *owned;
    p.SetOwner(&doc);
    p.SetText(model);
    p.Layout(&dc, doc.GetLayoutWidth(), 0);
    for (int step = 0; step < 600; ++step) {
        const int line = pick(p.GetLineCount(0));
        const int col = pick(p.GetLineCharCount(line, 0) + 1);
        const size_t at = std::min(model.size(), static_cast<size_t>(p.GetLineStart(line, 0) + col));
        CParaViewHint hint;
        if (pick(3) != 0) {
            const std::string typed = pick(4) ? std::string(1, pick(5) ? 'k' : ' ') : "pasted run of words ";
            ASSERT_TRUE(p.InsertText(&dc, &hint, typed, 0, line, col));
            model.insert(at, typed);
        } else if (at < model.size()) {
            ASSERT_TRUE(p.DeleteChar(&dc, &hint, 0, line, col));
            model.erase(at, 1);
        }
        ASSERT_EQ(p.GetTextStore().size(), model.size()) << "step " << step;
        const int probe = pick(p.GetLineCount(0));
        ASSERT_EQ(p.GetLineText(probe, 0, 0),
                  model.substr(static_cast<size_t>(p.GetLineStart(probe, 0)),
                               static_cast<size_t>(p.GetLineCharCount(probe, 0))))
            << "step " << step;
        if (pick(10) == 0) {
            ASSERT_EQ(p.GetText(), model) << "step " << step;
        }
    }
    const std::vector<uint16_t> chars = p.GetLineChars();
    const std::vector<uint32_t> extents = p.GetLineExtents();
    ASSERT_EQ(p.GetText(), model);
    p.Layout(&dc, doc.GetLayoutWidth(), 0);
    EXPECT_EQ(chars, p.GetLineChars());
    EXPECT_EQ(extents, p.GetLineExtents());

    // A long paragraph: after the first key, keys on its first line move only what lies
    // between them.
    std::string longText;
    while (longText.size() < (1u << 20)) longText += "footing wall rebar ";
    p.SetText(longText);
    p.Layout(&dc, doc.GetLayoutWidth(), 0);
    CParaViewHint first;
    p.InsertText(&dc, &first, "k", 0, 0, 3);
    const size_t before = CParagraphText::MovedCharacters();
    for (int key = 0; key < 200; ++key) {
        CParaViewHint hint;
        if (key % 3 == 2)
            p.DeleteChar(&dc, &hint, 0, 0, 4);
        else
            p.InsertText(&dc, &hint, "k", 0, 0, 4);
    }
    EXPECT_LT(CParagraphText::MovedCharacters() - before, 200u * 1000u);
}

namespace {

// The paragraph's line table is the one a fresh layout of its text makes.
void ExpectFreshLayout(CParagraphPT_TEXT& p, CDC& dc, int32_t width, const std::string& where)
{
    const std::vector<uint16_t> chars = p.GetLineChars();
    const std::vector<uint32_t> extents = p.GetLineExtents();
    p.Layout(&dc, width, 0);
    EXPECT_EQ(chars, p.GetLineChars()) << where;
    EXPECT_EQ(extents, p.GetLineExtents()) << where;
}

} // namespace

// Line breaks put in (SplitInto) and taken out (JoinFrom) among keys, Backspace, long pastes
// (which outgrow the room a split part has) and reads of whole texts, on a row of paragraphs
// against a row of plain strings: every part holds its string and the layout a fresh layout makes.
// A break put in after a key at its place, and taken out again, copies no characters whatever
// the paragraph's length.
TEST(ParagraphTextStore, LineBreaksAgreeWithPlainStringsAndMoveNoText)
{
    ServicesScope services;
    EditDoc doc;
    CFixedMetricDC dc;
    const int32_t width = doc.GetLayoutWidth();
    auto words = [](size_t size, unsigned seed) {
        std::mt19937 random(seed);
        std::string text;
        while (text.size() < size) text += std::string(1 + random() % 9, static_cast<char>('a' + random() % 26)) + ' ';
        text.resize(size);
        return text;
    };
    auto make = [&](const std::string& text) {
        auto p = std::make_unique<CParagraphPT_TEXT>();
        p->SetOwner(&doc);
        p->SetText(text);
        p->Layout(&dc, width, 0);
        return p;
    };
    struct Case {
        unsigned seed;
        size_t start;
        int pasteIn; // in 16: how often an edit is a paste of a few hundred characters
    };
    for (const Case c : {Case{11, 4000, 1}, Case{12, 200, 6}, Case{13, 30000, 0}}) {
        std::mt19937 random(c.seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };
        std::vector<std::string> models{words(c.start, c.seed)};
        std::vector<std::unique_ptr<CParagraphPT_TEXT>> parts;
        parts.push_back(make(models[0]));
        for (int step = 0; step < 400; ++step) {
            const std::string where = "seed " + std::to_string(c.seed) + " step " + std::to_string(step);
            const int k = pick(static_cast<int>(parts.size()));
            CParagraphPT_TEXT& p = *parts[static_cast<size_t>(k)];
            std::string& model = models[static_cast<size_t>(k)];
            const int line = pick(p.GetLineCount(0));
            const int col = pick(p.GetLineCharCount(line, 0) + 1);
            const size_t at = std::min(model.size(), static_cast<size_t>(p.GetLineStart(line, 0) + col));
            const int action = pick(10);
            CParaViewHint hint;
            if (action < 3 && parts.size() < 12) {
                auto into = std::make_unique<CParagraphPT_TEXT>();
                into->SetOwner(&doc);
                ASSERT_TRUE(p.SplitInto(&dc, &hint, at, *into)) << where;
                models.insert(models.begin() + k + 1, model.substr(at));
                models[static_cast<size_t>(k)].resize(at);
                parts.insert(parts.begin() + k + 1, std::move(into));
            } else if (action < 5 && k + 1 < static_cast<int>(parts.size())) {
                ASSERT_TRUE(p.JoinFrom(&dc, &hint, *parts[static_cast<size_t>(k) + 1])) << where;
                EXPECT_TRUE(parts[static_cast<size_t>(k) + 1]->GetTextStore().empty()) << where;
                model += models[static_cast<size_t>(k) + 1];
                models.erase(models.begin() + k + 1);
                parts.erase(parts.begin() + k + 1);
            } else if (action == 5) {
                ASSERT_EQ(p.GetText(), model) << where;
            } else if (action < 8 || at == model.size()) {
                const std::string typed = pick(16) < c.pasteIn ? words(100 + static_cast<size_t>(pick(400)), static_cast<unsigned>(step)) : "k";
                ASSERT_TRUE(p.InsertText(&dc, &hint, typed, 0, line, col)) << where;
                model.insert(at, typed);
            } else {
                ASSERT_TRUE(p.DeleteChar(&dc, &hint, 0, line, col)) << where;
                model.erase(at, 1);
            }
            // What a hint asks to be laid out whole is, as the views do.
            if (hint.m_layout)
                for (auto& part : parts)
                    if (part->NeedsLayout()) part->Layout(&dc, width, 0);
            for (size_t i = 0; i < parts.size(); ++i) {
                ASSERT_EQ(parts[i]->GetTextStore().size(), models[i].size()) << where << " part " << i;
                ASSERT_EQ(parts[i]->GetTextStore().Substr(0), models[i]) << where << " part " << i;
            }
            if (step % 20 == 0)
                for (size_t i = 0; i < parts.size(); ++i) ExpectFreshLayout(*parts[i], dc, width, where);
        }
    }

    // A long paragraph, a break put in and taken out at a key's place, at several places.
    const std::string text = words(1 << 20, 5);
    auto p = make(text);
    for (const int line : {3, p->GetLineCount(0) / 2, p->GetLineCount(0) - 4}) {
        SCOPED_TRACE("line " + std::to_string(line));
        CParaViewHint key;
        ASSERT_TRUE(p->InsertText(&dc, &key, "k", 0, line, 2));
        ASSERT_TRUE(p->DeleteChar(&dc, &key, 0, line, 2));
        const size_t at = static_cast<size_t>(p->GetLineStart(line, 0) + 2);
        auto into = std::make_unique<CParagraphPT_TEXT>();
        into->SetOwner(&doc);
        CParaViewHint split, join;
        size_t before = CParagraphText::CopiedCharacters();
        ASSERT_TRUE(p->SplitInto(&dc, &split, at, *into));
        EXPECT_LT(CParagraphText::CopiedCharacters() - before, 1000u);
        EXPECT_EQ(into->GetTextStore().Substr(0, 100), text.substr(at, 100));
        before = CParagraphText::CopiedCharacters();
        ASSERT_TRUE(p->JoinFrom(&dc, &join, *into));
        EXPECT_LT(CParagraphText::CopiedCharacters() - before, 1000u);
        ASSERT_EQ(p->GetTextStore().size(), text.size());
        ASSERT_TRUE(p->GetTextStore().HoldsAt(0, text));
        ExpectFreshLayout(*p, dc, width, "joined");
    }
}
