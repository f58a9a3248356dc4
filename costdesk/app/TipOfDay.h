// The tip of the day: the tips file and the rules of its dialog. A tips file is text; each tip is
// its lines joined without separators and ends at a line starting with "=====". "Help:" (a topic
// number), "Demo:", "TutorLaunch:" and "Movie:" lines name what the Show me button starts, the
// last one in a tip winning. Text after the last separator is no tip. Lines are read 511
// characters at a time, so a longer line goes on as the next one.
#pragma once

#include "platform/base/base.h"

#include <cstdio>
#include <functional>
#include <string>

enum : UINT {
    IDS_TIPS_OPEN_FAILED = 199,
    IDS_TIPS_EMPTY = 200,
    IDS_TIPS_READ_FAILED = 201,
};

enum class TipAction { none = 0, helpTopic = 1, demo = 2, tutorial = 3 };

struct Tip {
    std::string text;
    TipAction action = TipAction::none;
    long helpTopic = 0;
    std::string argument; // the demo or tutorial name
};

class CTipsFile {
public:
    CTipsFile() = default;
    ~CTipsFile() { Close(); }
    CTipsFile(const CTipsFile&) = delete;
    CTipsFile& operator=(const CTipsFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    void Rewind();
    // The next tip; false at the end of the file or on a read error before its separator.
    bool ReadTip(Tip& tip);
    bool HadReadError() const { return m_file && std::ferror(m_file); }

private:
    std::FILE* m_file = nullptr;
};

// What the tip dialog shows and does; the window shows tipText, showAtStartup and the Show me
// state, and calls the commands.
class CTipOfDay {
public:
    // Opens the tips file and shows the current tip, or the message why there is none.
    void Initialize(const std::string& tipsPath);
    void ShowCurrentTip();
    void OnNextTip();
    void OnShowMe();
    // OK and "Enough for now" both move on, so the next showing starts with the following tip.
    void OnClose() { ++currentTip; }

    bool showAtStartup = true;
    int currentTip = 1; // 1-based; out of range wraps when shown
    std::string tipText = "<Tip Text Here>";
    Tip tip;
    bool showMeEnabled = true;

    // The application's commands; a negative result of the last two reports message 248.
    std::function<void(long topic)> showHelpTopic;
    std::function<HRESULT(const std::string& demoText)> runDemo;
    std::function<HRESULT(const std::string& topicCommand)> runShowMe;

private:
    CTipsFile m_file;
};
