#include "costdesk/paragraphs/DocumentWx.h"
#include "costdesk/paragraphs/ParagraphDoc.h"
#include "costdesk/model/ParagraphKinds.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

// Leak reports from the desktop libraries that wx starts are theirs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n";
}

namespace {

struct WxRuntime : ::testing::Environment {
    void SetUp() override
    {
        int argc = 0;
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar**>(nullptr)));
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new WxRuntime);

class RecordingWxView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView*, wxObject* hint) override
    {
        // The hint objects live only for the update: what they say is kept here.
        auto* wrapped = dynamic_cast<CDocumentHintWx*>(hint);
        auto* para = wrapped ? dynamic_cast<CParaViewHint*>(wrapped->m_object) : nullptr;
        hadHint.push_back(wrapped && wrapped->m_object);
        layouts.push_back(para ? para->m_layout : -1);
        values.push_back(wrapped ? wrapped->m_value : -1);
    }
    std::vector<bool> hadHint;
    std::vector<int32_t> layouts;
    std::vector<intptr_t> values;
};

} // namespace

// The wx document shows the model's title and modified flag and passes its updates, with the
// hint, to its views; marking the wx document changes the model.
TEST(DocumentWx, ForwardsTitleModifiedFlagAndUpdates)
{
    auto owned = std::make_unique<CParagraphDoc>(GetDefaultStyleTable(), GetDefaultStyleTableCount());
    CParagraphDoc* model = owned.get();
    auto* document = new CDocumentWx(std::move(owned));
    auto* view = new RecordingWxView;
    view->SetDocument(document);

    ASSERT_TRUE(document->OnNewDocument());
    model->SetTitle("Caf\xE9 estimate");
    EXPECT_EQ(document->GetTitle(), wxString::FromUTF8("Caf\xC3\xA9 estimate"));

    EXPECT_FALSE(document->IsModified());
    ASSERT_TRUE(model->DeleteParagraphAt(model->GetHeadPosition()));
    EXPECT_TRUE(document->IsModified());
    ASSERT_EQ(view->values.size(), 1u);
    EXPECT_TRUE(view->hadHint[0]);
    EXPECT_EQ(view->layouts[0], 1);
    EXPECT_EQ(view->values[0], 0);

    document->Modify(false);
    EXPECT_FALSE(model->IsModified());
    model->UpdateAllViews(nullptr, 42, nullptr);
    ASSERT_EQ(view->values.size(), 2u);
    EXPECT_EQ(view->values[1], 42);
    EXPECT_FALSE(view->hadHint[1]);

    EXPECT_EQ(document->GetModel(), model);
    EXPECT_EQ(model->GetObserverCount(), 1u);
    // The last view's going closes the wx document, which deletes the model with it.
    delete view;
}
