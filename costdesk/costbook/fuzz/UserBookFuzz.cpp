/*
 * Takes one input through the life of a user costbook on disk, and builds seed books for it. The
 * bytes go to a file first because the book is opened by path. Each used record is then merged
 * into a paragraph owned by a local document, edited, written back and released before the next
 * record starts. Open and the seed books use the same kFuzzBookCode, so the seeds carry the code
 * the driver asks for.
 */
#include "UserBookFuzz.h"

#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/costbook/UserCostBook.h"
#include "costdesk/costbook/testsupport/UserBookWriter.h"
#include "costdesk/model/ParagraphList.h"
#include "platform/ui/ui.h"

#include <filesystem>
#include <unistd.h>

namespace {

// The folder of this process's fuzz files, made for one input and removed after it (the
// fuzzer may end the process without running destructors).
class FuzzFolder {
public:
    // Clears what an earlier process with the same id may have left. The error_code overloads do
    // not throw on a file system error; a folder that could not be made shows up later as a failed
    // save.
    FuzzFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path, ec);
    }
    ~FuzzFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    // The process id keeps fuzzers that run side by side out of each other's files.
    std::filesystem::path m_path =
        std::filesystem::temp_directory_path() / ("costdesk_ubk_fuzz_" + std::to_string(::getpid()));
};

} // namespace

int FuzzUserCostbook(const uint8_t* data, size_t size)
{
    // The prompt is static and outlives the call, so it is cleared for each input.
    static platform::ui::ScriptedPrompt prompt;
    platform::ui::ScopedPromptService answers(prompt);
    prompt.Clear();

    const FuzzFolder folder;
    const std::string path = folder.File("fuzz.ubk");
    // A file that cannot be written also gives -1, just like a refused open.
    if (!SaveBytes(path, std::vector<uint8_t>(data, data + size))) return -1;
    (void)CUserCostBook::GetFileBookCode(path);

    CParagraphDoc doc;
    CUserCostBook book;
    if (!book.Open(path, kFuzzBookCode)) return -1;
    int merged = 0;
    // The table size comes from the file, so the cap bounds the work for one input.
    const uint32_t count = std::min<uint32_t>(book.GetRecordTable().GetCount(), 4096);
    for (uint32_t r = 0; r < count; ++r) {
        if (book.GetRecordTable().GetAt(r) == 0) continue;
        std::unique_ptr<CParagraph> paragraph(CreateParagraphObject(0));
        paragraph->SetOwner(&doc);
        paragraph->SetRecordRef(r);
        std::unique_ptr<CParagraphList> shown(book.LoadRecordChanges(paragraph.get(), &doc));
        std::vector<std::unique_ptr<CParagraph>> page;
        if (shown) {
            for (POSITION pos = shown->GetHeadPosition(); pos;) {
                CParagraph* p = shown->GetNext(pos);
                // The list may hold the original paragraph too. That one already has an owner, and
                // taking it into page as well would delete it twice.
                if (p != paragraph.get()) page.emplace_back(p);
            }
            merged += static_cast<int>(page.size());
            // An edit through the page, so that close writes the chain back.
            if (!page.empty()) {
                page.front()->SetText("fuzzed");
                book.CommitParagraphEdit(page.front().get());
            }
        }
        // The order matters: the list is written while the book still has it, then discarded, and
        // the paragraphs are released from the book while their objects still exist.
        book.WriteRecordListOf(paragraph.get());
        book.DiscardRecordList(paragraph.get());
        for (auto& p : page) book.ReleaseParagraph(p.get(), false);
        book.ReleaseParagraph(paragraph.get(), false);
    }
    UserChangePosition at;
    // The first pass asks for the first change and later passes for the next one. The limit of 64
    // ends the walk even if the changes form a loop.
    for (int steps = 0; steps < 64 && (steps == 0 ? book.GetFirstChange(at) : book.GetNextChange(at)); ++steps) {
    }
    (void)book.GetCreationDate();
    // Closed here while the file still exists; folder is also declared before book, so it is
    // removed after the book is destroyed.
    book.Close();
    return merged;
}

std::vector<std::vector<uint8_t>> UserCostbookSeeds()
{
    // Only type 9 records get a material price; the others keep the default of TestUserRecord.
    auto record = [](uint16_t position, uint16_t sub, const char* text, uint16_t type = 0) {
        TestUserRecord r;
        r.position = position;
        r.subPosition = sub;
        r.text = text;
        r.type = type;
        if (type == 9) r.unitMaterial = 3.5;
        return r;
    };
    TestUserChains chains = {
        {1, {record(1, 0, "before"), record(2, 0, "instead", 9), record(3, 0, "after")}},
        {4, {record(3, 0, "four")}},
    };
    // Puts attributes on the first record of chain 1, the one with the text "before".
    chains[1][0].attributes = "UPC(123)";
    std::map<uint32_t, TestUserRecord> old = {{1, record(0, 0, "old", 9)}, {3, record(0, 0, "older")}};
    return {
        BuildTestUserBook("Seed", kFuzzBookCode, 6, chains, false),
        BuildTestUserBook("Seed", kFuzzBookCode, 6, chains, true),
        BuildTestUserBookV2("Seed", kFuzzBookCode, 6, chains, false),
        BuildTestUserBookV2("Seed", kFuzzBookCode, 6, chains, true),
        BuildTestUserBookV1(TestTitleBytes("Seed"), kFuzzBookCode, 6, old),
    };
}
