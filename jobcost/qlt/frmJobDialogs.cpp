/*
 * Holds the rules of the customer, job name and markup dialogs. Each Load resets the dialog and
 * copies the caller's fields into the control state; each ClickOk copies the state back and
 * accepts. The customer and job name dialogs clean their names first and stay open with a message
 * when a required one ends up empty.
 */
#include "jobcost/qlt/frmJobDialogs.h"

#include "jobcost/qlt/Startup.h"
#include "platform/ui/ui.h"

namespace qlt {

using namespace platform::ui;

namespace {

std::string TrimRight(std::string text)
{
    // For text that is all spaces, npos + 1 wraps to 0 and everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string TrimLeft(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string CleanName(const std::string& text) { return StripQuotes(StripColons(text)); }

} // namespace

void ShowRefusal(const std::string& text) { MessageBox(text, kProgramTitle, MB_OK | MB_ICONEXCLAMATION); }

std::string JoinCityStateZip(const std::string& city, const std::string& state, const std::string& zip)
{
    std::string joined = city + ", " + state + " " + zip;
    // Three empty parts leave only the comma, which counts as no address. A missing city alone
    // still gives ", OR 97301".
    return TrimLeft(TrimRight(joined)) == "," ? std::string() : joined;
}

void frmCustomer::Load()
{
    Reset();
    txtFirstName = FirstName;
    txtMiddleInitial = MiddleInitial;
    txtLastName = LastName;
    txtCompany = Company;
    txtStreetAddress = StreetAddress;
    txtSecondAddress = SecondAddressLine;
    txtCity = City;
    txtState = State;
    txtZip = Zip;
}

bool frmCustomer::ClickOk()
{
    // The cleaned names are stored before the check, so a refused OK has already changed FirstName
    // and LastName, though not the other fields.
    FirstName = TrimRight(CleanName(txtFirstName));
    LastName = TrimRight(CleanName(txtLastName));
    if (LastName.empty() || FirstName.empty()) {
        ShowRefusal(kNamesRequired);
        return false;
    }
    Accept();
    Company = StripQuotes(txtCompany);
    MiddleInitial = StripQuotes(txtMiddleInitial);
    StreetAddress = StripQuotes(txtStreetAddress);
    SecondAddressLine = StripQuotes(txtSecondAddress);
    City = StripQuotes(txtCity);
    State = StripQuotes(txtState);
    Zip = StripQuotes(txtZip);
    CityStateZip = JoinCityStateZip(City, State, Zip);
    return true;
}

void frmJobName::Load()
{
    Reset();
    txtJobName = JobName;
}

bool frmJobName::ClickOk()
{
    JobName = TrimLeft(CleanName(txtJobName));
    if (JobName.empty()) {
        ShowRefusal(kJobNameRequired);
        return false;
    }
    Accept();
    return true;
}

void frmMarkup::Load()
{
    Reset();
    // A Markup that matches no option leaves all three off.
    for (int i = 0; i < 3; ++i) radMark[i] = kOptionValues[i] == Markup;
    m_changed = false;
}

void frmMarkup::ClickOption(int index)
{
    for (int i = 0; i < 3; ++i) radMark[i] = i == index;
    m_changed = true;
}

void frmMarkup::ClickOk()
{
    Accept();
    for (int i = 0; i < 3; ++i)
        if (radMark[i]) {
            // With no option on, the loop ends without touching Markup, so the caller's value
            // survives OK.
            Markup = kOptionValues[i];
            break;
        }
}

} // namespace qlt
