/*
 * Reads tips from a text file and decides what the tip dialog shows. CTipsFile yields one Tip per
 * ReadTip call. ShowCurrentTip counts the tips in a first pass, wraps currentTip into range, then
 * reads again up to that tip and leaves the outcome in tipText, tip and showMeEnabled for the
 * window and OnShowMe. Initialize must open the file first, since without one ShowCurrentTip
 * changes nothing.
 */
#include "costdesk/app/TipOfDay.h"

#include "costdesk/app/HelpCommands.h"
#include "platform/file/read.h"
#include "platform/ui/ui.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace ui = platform::ui;

namespace {

constexpr int kLineChars = 511;

// Sets rest only on a match and keeps what follows the prefix as it stands, so "Demo: x" gives "
// x" with its space.
bool StartsWithNoCase(const std::string& line, const char* prefix, std::string& rest)
{
    const size_t n = std::strlen(prefix);
    if (line.size() < n || strncasecmp(line.c_str(), prefix, n) != 0)
        return false;
    rest = line.substr(n);
    return true;
}

void RegisterTipStrings()
{
    ui::Strings().Add({
        {IDS_TIPS_OPEN_FAILED, "Can't open daily tips file (Help.tps)."},
        {IDS_TIPS_EMPTY, "Tips File is Empty."},
        {IDS_TIPS_READ_FAILED, "Error Occurred reading Tips file."},
    });
}

} // namespace

bool CTipsFile::Open(const std::string& path)
{
    Close();
    m_file = platform::file::OpenStreamForReading(path);
    return m_file != nullptr;
}

void CTipsFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void CTipsFile::Rewind()
{
    if (m_file)
        std::rewind(m_file);
}

bool CTipsFile::ReadTip(Tip& tip)
{
    // Clears the previous tip's action. If the file ends before a separator, the text read so far
    // is dropped, but an action already read stays in tip.
    tip = Tip{};
    if (!m_file)
        return false;
    char buffer[kLineChars + 1];
    std::string text, rest;
    while (std::fgets(buffer, sizeof buffer, m_file)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.compare(0, 5, "=====") == 0) {
            tip.text = std::move(text);
            return true;
        }
        if (StartsWithNoCase(line, "Help:", rest)) {
            tip.action = TipAction::helpTopic;
            // Text that is no number gives 0, which OnShowMe takes as no topic.
            tip.helpTopic = std::atol(rest.c_str());
        } else if (StartsWithNoCase(line, "Demo:", rest)) {
            tip.action = TipAction::demo;
            tip.argument = rest;
        } else if (StartsWithNoCase(line, "TutorLaunch:", rest) || StartsWithNoCase(line, "Movie:", rest)) {
            tip.action = TipAction::tutorial;
            tip.argument = rest;
        } else {
            text += line;
        }
    }
    return false;
}

void CTipOfDay::Initialize(const std::string& tipsPath)
{
    RegisterTipStrings();
    RegisterHelpCommandStrings();
    if (!m_file.Open(tipsPath)) {
        tipText = ui::Strings().Load(IDS_TIPS_OPEN_FAILED);
        return;
    }
    ShowCurrentTip();
}

void CTipOfDay::ShowCurrentTip()
{
    if (!m_file.IsOpen())
        return;
    m_file.Rewind();
    int count = 0;
    for (Tip scratch; m_file.ReadTip(scratch);)
        ++count;
    // ReadTip returns false both at the end and on an error, so the count holds only if this check
    // passes. It must come before the next Rewind, which clears the stream's error flag.
    if (m_file.HadReadError()) {
        tipText = ui::Strings().Load(IDS_TIPS_READ_FAILED);
        tip = Tip{};
        showMeEnabled = false;
        return;
    }
    if (count == 0) {
        tipText = ui::Strings().Load(IDS_TIPS_EMPTY);
        return;
    }
    // With 10 tips, 0 becomes 10 and 11 becomes 1.
    if (currentTip < 1)
        currentTip = count;
    else if (currentTip > count)
        currentTip = 1;

    m_file.Rewind();
    int read = 0;
    while (read < currentTip && m_file.ReadTip(tip))
        ++read;
    tipText = read == currentTip ? tip.text : ui::Strings().Load(IDS_TIPS_READ_FAILED);
    // A failed second pass may leave a half-read action in tip; clearing it also disables the
    // button below.
    if (read != currentTip)
        tip = Tip{};
    showMeEnabled = tip.action != TipAction::none;
}

void CTipOfDay::OnNextTip()
{
    ++currentTip;
    ShowCurrentTip();
}

void CTipOfDay::OnShowMe()
{
    // Stays a success when there is nothing to start, so no message appears then.
    HRESULT hr = S_OK;
    switch (tip.action) {
    case TipAction::helpTopic:
        if (tip.helpTopic != 0 && showHelpTopic)
            showHelpTopic(tip.helpTopic);
        break;
    case TipAction::demo:
        if (!tip.argument.empty() && runDemo)
            hr = runDemo(tip.argument);
        break;
    case TipAction::tutorial:
        if (!tip.argument.empty() && runShowMe)
            hr = runShowMe(tip.argument);
        break;
    case TipAction::none:
        break;
    }
    if (FAILED(hr))
        ui::MessageBoxId(IDS_SHOWME_LAUNCH_FAILED, ui::MB_OK);
}
