// The customer, job-name and markup dialogs as rules: the caller sets the public members, Load
// fills the boxes, the tests (or the wx dialog) edit the boxes and click, and the caller reads Ok.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qlt {

// The main window's help routine, given a dialog's help context number.
using HelpInvoker = std::function<void(int32_t)>;

// What every option dialog shares: the confirmed flag, hidden on OK and Cancel, and Help.
class QltDialogRules {
public:
    virtual ~QltDialogRules() = default;
    HelpInvoker InvokeHelp;
    bool Hidden() const { return m_hidden; }
    virtual void ClickCancel() { m_hidden = true; }
    void ClickHelp() const
    {
        if (InvokeHelp) InvokeHelp(HelpContext());
    }

protected:
    virtual int32_t HelpContext() const = 0;
    void Accept()
    {
        m_hidden = true;
        m_confirmed = true;
    }
    void Reset()
    {
        m_confirmed = false;
        m_hidden = false;
    }
    bool m_confirmed = false;
    bool m_hidden = false;
};

// Shows an exclamation message with the OK button and the program's title.
void ShowRefusal(const std::string& text);

class frmCustomer : public QltDialogRules {
public:
    std::string FirstName, MiddleInitial, LastName, Company, StreetAddress, SecondAddressLine, City, State, Zip,
        CityStateZip;

    // Characters the user can type in each box. City, State and Zip take no more than the
    // accounting package's address fields hold.
    static constexpr int kNameMax = 25, kMiddleInitialMax = 5, kLineMax = 41, kCityMax = 31, kStateMax = 21,
                         kZipMax = 13;
    static constexpr char kNamesRequired[] = "Must enter customer first and last names\t";

    // The boxes, in focus order.
    std::string txtFirstName, txtMiddleInitial, txtLastName, txtCompany, txtStreetAddress, txtSecondAddress, txtCity,
        txtState, txtZip;

    void Load();
    // False when refused (the dialog stays open).
    bool ClickOk();
    bool Ok() const { return m_confirmed; }

private:
    int32_t HelpContext() const override { return 24; }
};

// City + ", " + state + " " + zip; empty when nothing but the comma is left.
std::string JoinCityStateZip(const std::string& city, const std::string& state, const std::string& zip);

class frmJobName : public QltDialogRules {
public:
    std::string JobName;
    static constexpr int kJobNameMax = 25;
    static constexpr char kJobNameRequired[] = "Must enter a job name\t";

    std::string txtJobName;

    void Load();
    bool ClickOk();
    bool Ok() const { return m_confirmed; }

private:
    int32_t HelpContext() const override { return 25; }
};

enum Markup : int16_t { MarkupEveryItem = 0, MarkupEndEstimate = 1, MarkupOmit = 2 };

class frmMarkup : public QltDialogRules {
public:
    int16_t Markup = MarkupEveryItem;

    // The three options top to bottom: at end of estimate, every cost item, omit entirely.
    static constexpr int16_t kOptionValues[3] = {MarkupEndEstimate, MarkupEveryItem, MarkupOmit};
    bool radMark[3] = {false, false, false};

    void Load();
    // A click on option index (0 to 2) selects it alone.
    void ClickOption(int index);
    void ClickOk();
    bool Ok() const { return m_confirmed && m_changed; }

private:
    int32_t HelpContext() const override { return 34; }
    bool m_changed = false;
};

} // namespace qlt
