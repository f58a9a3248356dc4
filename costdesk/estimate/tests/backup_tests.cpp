// Backup copies of open estimates: where they go, which estimates get none, and that the
// estimate itself is left as it was.
#include "AddInTestSupport.h"
#include "costdesk/model/ModelServices.h"

namespace {
struct FolderServices : CModelServices {
    std::string folder;
    std::string GetEstimateFolder() const override { return folder; }
};
} // namespace

// Points the model services at a folder inside the test's directory and restores the earlier ones
// in the destructor, while m_model still exists.
class BackupTest : public AddInTest {
protected:
    BackupTest() : m_previous(SetModelServices(&m_model)) { m_model.folder = Path("estimates") + "/"; }
    ~BackupTest() override { SetModelServices(m_previous); }

    // Paths are relative to the test directory and sorted, because directory iteration has no
    // fixed order. Comparing the whole list also catches a stray file.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir))
            if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(m_dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FolderServices m_model;

private:
    CModelServices* m_previous;
};

TEST_F(BackupTest, ASavedEstimateIsCopiedBesideItself)
{
    auto doc = NewEstimate();
    AddMatrixLine(*doc, GUID_NULL, 100);
    ASSERT_TRUE(doc->DoSave(Path("House.est")));
    const std::vector<uint8_t> saved = ReadFileBytes(Path("House.est"));
    // The second line is added after the save, so the file on disk and the open estimate differ,
    // and the backup can be told from a mere copy of the file.
    AddMatrixLine(*doc, GUID_NULL, 250);
    ASSERT_TRUE(doc->IsModified());

    doc->SaveBackupCopy();
    // The backup replaces the extension with .BK$ in the same folder.
    EXPECT_EQ(Files(), (std::vector<std::string>{"House.BK$", "House.est"}));
    EXPECT_EQ(ReadFileBytes(Path("House.est")), saved) << "the estimate's own file is untouched";
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), Path("House.est"));
    EXPECT_EQ(doc->GetTitle(), "House.est");
    EXPECT_TRUE(doc->HasOpenFile());

    // The copy holds the unsaved change.
    CEstimateDoc copy;
    ASSERT_TRUE(copy.OnOpenDocument(Path("House.BK$")));
    EXPECT_DOUBLE_EQ(copy.GetTotals(0).TotalMaterial, doc->GetTotals(0).TotalMaterial);
    copy.OnCloseDocument();

    // Unmodified stays unmodified.
    ASSERT_TRUE(doc->DoSave(Path("House.est")));
    // A backup of an unmodified estimate must not set the modified flag.
    doc->SaveBackupCopy();
    EXPECT_FALSE(doc->IsModified());
    doc->OnCloseDocument();
}

TEST_F(BackupTest, AnUntitledEstimateGoesToTheEstimateFolder)
{
    std::filesystem::create_directories(Path("estimates"));
    auto doc = NewEstimate();
    doc->SetTitle("ESTIMATE1");
    doc->SetModifiedFlag(TRUE);
    doc->SaveBackupCopy();
    // An untitled estimate has no path, so its title names the copy, and the extension is .~BK$
    // instead of .BK$. Path and title must stay as they were, or a later save would take the
    // backup's place for its own.
    EXPECT_EQ(Files(), (std::vector<std::string>{"estimates/ESTIMATE1.~BK$"}));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), "");
    EXPECT_EQ(doc->GetTitle(), "ESTIMATE1");
}

TEST_F(BackupTest, ABackupFileGetsNoBackup)
{
    for (const char* name : {"Old.BK$", "Old.bk$"}) {
        // Each round starts in an empty folder; the first round's file would otherwise show up in
        // the second round's list.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        auto doc = NewEstimate();
        ASSERT_TRUE(doc->DoSave(Path(name)));
        const std::vector<uint8_t> saved = ReadFileBytes(Path(name));
        // Marked as changed, so the missing copy is due to the name alone, in upper or lower case.
        doc->SetModifiedFlag(TRUE);
        doc->SaveBackupCopy();
        EXPECT_EQ(Files(), (std::vector<std::string>{name}));
        EXPECT_EQ(ReadFileBytes(Path(name)), saved);
        EXPECT_TRUE(doc->IsModified());
        doc->OnCloseDocument();
    }
}
