/*
 * Turns a tutorial topic name into the address of its web page. TopicUrl cuts the name at the
 * first "@" and hands the rest to TopicPage, which searches the table behind Topics and derives
 * the page name from the position of the match. The table's order is therefore data: no page
 * number is stored beside a name.
 */
#include "libs/commonutil/ShowMeTopics.h"

#include "platform/base/base.h"

#include <cstdio>

namespace showme {

const std::array<const char*, 77>& Topics()
{
    // A name's place, counted from 1, is its page number, so inserting or moving a name renumbers
    // the pages after it. With fewer than 77 names the array would still compile, its last entries
    // being null pointers.
    static const std::array<const char*, 77> kTopics = {
        "Introduction", "The Index", "Split Screen", "Copy and Paste", "Markup", "Changing Markup", "Printing",
        "Save Your Estimate", "Getting Help", "Copy and Insert", "Drag and Drop", "Changing Labor Rates",
        "Changing Cost Estimates", "Changing Text Descriptions", "Adding Text Descriptions",
        "Adding a Cost Estimate Line", "Adding Lines to the Costbook", "Insert a Subtotal", "Changing a Subtotal",
        "Adding Tax", "Preview Your Estimate", "Opening Other Costbooks", "Select Your Default Costbook",
        "Show Pictures", "Blind Pasting", "Estimate Window", "Undo", "Cut", "Turn to Costbook Page",
        "Saving the First Time", "Using the Slide Bar", "Searching in the Estimate", "Pasting and Inserting",
        "Pasting Costs", "Open Several Estimates", "Copy from Estimate to Estimate", "Template Estimates",
        "File Type For Estimates", "Go to Estimate Page", "Print the Current Estimate", "Printed Estimates",
        "Double Space Lines", "Percent Change", "Show Unit Costs", "Save As", "Save to a Different Disk",
        "Save in a Different Format", "Exporting an Estimate", "Export to a Spreadsheet",
        "Export to Word Processing", "New User Costbook", "Switch User Costbooks", "Area Modification Factors",
        "Updates", "Options", "Tax Rates, Utilities", "Search For Help On", "Delete an Estimate",
        "Deleting Other File Types", "Turn Estimates Into Invoices", "Zoom, Scroll and Turn Pages",
        "Enter Job Information", "Change the Title", "Details: Show All", "Details: Omit Entirely",
        "Mark Up Every Cost Item", "Account Names", "Exporting to QuickBooks", "Opening Import Files in QuickBooks",
        "Your Estimate in QuickBooks", "Progress Billing in QuickBooks", "Creating an Invoice",
        "Your Jobs in QuickBooks", "Don't Worry About Making a Mistake", "Paying Bills by Cost Category",
        "Creating Payroll by Cost Category", "Print Payroll Checks",
    };
    return kTopics;
}

std::string TopicPage(std::string_view topic)
{
    const auto& topics = Topics();
    for (size_t i = 0; i < topics.size(); ++i) {
        if (platform::CompareNoCaseAscii(topic, topics[i]) != 0) continue;
        char page[16];
        // "Markup" is at index 4 and gives "005.htm". The highest number, 77, needs eight bytes
        // with the terminator, well inside the buffer.
        std::snprintf(page, sizeof page, "%03u.htm", static_cast<unsigned>(i + 1));
        return page;
    }
    return {};
}

std::string TopicUrl(std::string_view topic)
{
    // Without an "@", find returns npos and substr keeps the whole text. "Markup@x" is looked up
    // as "Markup".
    return kTutorialWebBase + TopicPage(topic.substr(0, topic.find('@')));
}

}  // namespace showme
