/*
 * Checks which control ids get context help, how they become help ids, and how a help book turns
 * those ids into topics. BuildHelpMap adds a base to every id that TakesHelpId accepts, and
 * LookUpHelpId finds the sum again, giving 0 for an id without help. ShowControlHelp sends that
 * number, with the book path from the current UiHost, to the installed help service. On the book's
 * side, ParseHelpBookMap joins the project's two sections, and ContextHelpTopicPath resolves the
 * topic to a file beside the book.
 */
#include "costdesk/ui/ContextHelp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using platform::ui::HelpIdPair;

TEST(ContextHelpRule, WhichIdsGetHelp)
{
    // Ids 1, 2, 0xFFFF and negative ones are refused, while 0 and 0xFFFE just inside the edges are
    // taken.
    struct Case {
        int64_t id;
        bool takes;
    } cases[] = {{1000, true}, {0, true}, {3, true}, {0xFFFE, true}, {1, false}, {2, false},
                 {0xFFFF, false}, {-1, false}, {-2000, false}, {0x3021, true}};
    for (const auto& c : cases) EXPECT_EQ(TakesHelpId(c.id), c.takes) << c.id;
}

TEST(ContextHelpRule, MapPairsIdsAndEndsWithTwoZeroPairs)
{
    // The base is 0x50000, or 327680, so 1000 becomes 328680. Refused ids leave no gap, and the
    // order of the rest is kept.
    std::vector<HelpIdPair> map = BuildHelpMap({1000, 1, 2, 0xFFFF, 0, 1001}, kDialogHelpIdBase);
    std::vector<HelpIdPair> expected = {{1000, 328680}, {0, 0x50000}, {1001, 328681}, {0, 0}, {0, 0}};
    EXPECT_EQ(map, expected);
    EXPECT_EQ(platform::ui::LookUpHelpId(map.data(), 1000), 328680u);
    // A real entry may have control id 0, so a zero id alone cannot mark the end of the map.
    EXPECT_EQ(platform::ui::LookUpHelpId(map.data(), 0), 0x50000u); // id 0 like any other
    EXPECT_EQ(platform::ui::LookUpHelpId(map.data(), 1), 0u);
    EXPECT_EQ(BuildHelpMap({0x3021}, kSheetHelpIdBase)[0].helpId, 0x73021u);
    EXPECT_EQ(BuildHelpMap({}, kDialogHelpIdBase).size(), 2u);
}

TEST(HelpBook, MapAndAliasSectionsNameTopicsByHelpId)
{
    // Two defines give no topic: IDH_UNALIASED has no alias line and BROKEN has no number. Names
    // match across case, and spaces around the equals sign are dropped.
    const std::string project = "[OPTIONS]\r\nTitle=CostDesk\r\n\r\n[MAP]\r\n#define IDH_PRINT_COPIES 328680\r\n"
                                "#define idh_sheet_apply 0x73021\r\n#define IDH_UNALIASED 5\r\n#define BROKEN x12\r\n"
                                "[ALIAS]\r\nIDH_PRINT_COPIES=print.htm#copies\r\nIDH_SHEET_APPLY = sheet.htm\r\n"
                                "; a comment\r\n";
    auto topics = platform::ui::ParseHelpBookMap(project);
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[328680], "print.htm#copies");
    EXPECT_EQ(topics[0x73021], "sheet.htm");
}

TEST(HelpBook, ControlHelpGoesThroughTheServiceWithTheApplicationsBook)
{
    struct Host : UiHost {
        std::string GetHelpFilePath() override { return "C:\\Help\\CostDesk.hhp"; }
    } host;
    UiHost* previous = SetUiHost(&host);
    platform::ui::RecordingHelp help;
    platform::ui::ScopedHelpService scoped(help);
    std::vector<HelpIdPair> map = BuildHelpMap({1000, 1}, kDialogHelpIdBase);
    EXPECT_TRUE(ShowControlHelp(platform::ui::ContextHelpCommand::ContextMenu, 1000, map.data()));
    // Id 1 was left out of the map, so its lookup gives 0 and no request reaches the service.
    EXPECT_FALSE(ShowControlHelp(platform::ui::ContextHelpCommand::WindowHelp, 1, map.data()));
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].book, "C:\\Help\\CostDesk.hhp");
    EXPECT_EQ(help.requests[0].helpId, 328680u);
    EXPECT_EQ(help.requests[0].command, platform::ui::ContextHelpCommand::ContextMenu);
    // The host lives on this test's stack, so the earlier one must be back before it goes out of
    // scope.
    SetUiHost(previous);
}

TEST(HelpBook, TopicPathsStayBesideTheBook)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("helpbook_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Names differ in case between project, disk and the path asked for, and must still match. B
    // and C point outside the folder and give an empty path.
    std::ofstream(folder / "CostDesk.hhp") << "[MAP]\n#define A 328680\n#define B 328681\n#define C 328682\n"
                                              "[ALIAS]\nA=Print.htm\nB=../../etc/passwd\nC=/etc/passwd\n";
    std::ofstream(folder / "print.htm") << "<html></html>";
    const std::string book = (folder / "costdesk.HHP").string();
    EXPECT_EQ(platform::ui::ContextHelpTopicPath(book, 328680), (folder / "print.htm").string());
    EXPECT_EQ(platform::ui::ContextHelpTopicPath(book, 328681), "");
    EXPECT_EQ(platform::ui::ContextHelpTopicPath(book, 328682), "");
    EXPECT_EQ(platform::ui::ContextHelpTopicPath(book, 4), "");
    EXPECT_EQ(platform::ui::ContextHelpTopicPath((folder / "none.hhp").string(), 328680), "");
    fs::remove_all(folder);
}
