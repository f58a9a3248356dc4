// The prompt service (message boxes) and program string tables.
// Programs install the wx prompt (ui_wx.h); tests install a ScriptedPrompt; code asks
// through MessageBox() and never talks to a window toolkit itself.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui {

// Button sets, icons and default button, numbered as the Windows MB_ flags.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ABORTRETRYIGNORE = 0x02,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_RETRYCANCEL = 0x05,
    MB_ICONERROR = 0x10,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};

// Answers, numbered as the Windows IDxxx values.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct Prompt {
    std::string text;    // Windows-1252, as the program's strings are
    std::string caption;
    unsigned type = MB_OK;
};

// The buttons a type offers, in order, and the answer of its default button.
std::vector<int> ButtonsOf(unsigned type);
int DefaultAnswer(unsigned type);

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual int Ask(const Prompt& prompt) = 0;
};

// Answers every prompt with its default button and writes it to standard error;
// used when no window toolkit is running (command-line tools, services).
class ConsolePrompt : public PromptService {
public:
    int Ask(const Prompt& prompt) override;
};

// Answers prompts from a queue and records what was asked. With the queue empty it gives
// the default button's answer.
class ScriptedPrompt : public PromptService {
public:
    void Answer(int answer) { m_answers.push_back(answer); }
    int Ask(const Prompt& prompt) override;
    const std::vector<Prompt>& Asked() const { return m_asked; }
    void Clear()
    {
        m_asked.clear();
        m_answers.clear();
    }

private:
    std::deque<int> m_answers;
    std::vector<Prompt> m_asked;
};

// Installs a service for the process; returns the previous one. nullptr restores the console prompt.
PromptService* SetPromptService(PromptService* service);
PromptService& GetPromptService();

// Installs a service for the lifetime of the object (tests).
class ScopedPromptService {
public:
    explicit ScopedPromptService(PromptService& service) : m_previous(SetPromptService(&service)) {}
    ~ScopedPromptService() { SetPromptService(m_previous); }
    ScopedPromptService(const ScopedPromptService&) = delete;
    ScopedPromptService& operator=(const ScopedPromptService&) = delete;

private:
    PromptService* m_previous;
};

int MessageBox(const std::string& text, const std::string& caption = {}, unsigned type = MB_OK);

// A program that shows its own progress window for a long task lends its bar to the components
// working for that task: while one is installed, their progress moves it and they show no window
// of their own. Called on the task's thread; the display takes the figures to its window's thread.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    // done of total steps (total > 0).
    virtual void Progress(double done, double total) = 0;
};

// Installs display for the process (nullptr: none); returns the previous one.
ProgressDisplay* SetProgressDisplay(ProgressDisplay* display);
ProgressDisplay* GetProgressDisplay();

// A program's string table: texts by numeric id.
class StringTable {
public:
    void Add(unsigned id, std::string text);
    void Add(std::initializer_list<std::pair<unsigned, const char*>> entries);
    // The text of id; false (and text unchanged) when the table has none.
    bool Load(unsigned id, std::string& text) const;
    // The text of id, or an empty text.
    std::string Load(unsigned id) const;
    bool Contains(unsigned id) const;

private:
    mutable std::mutex m_lock;
    std::map<unsigned, std::string> m_texts;
};

// The process's string table (one program, one table).
StringTable& Strings();

// Replaces %1 .. %9 in pattern by the arguments, as the framework's message formatting does.
std::string FormatString(const std::string& pattern, const std::vector<std::string>& args);
// Loads id from the process's table and formats it.
std::string FormatStringId(unsigned id, const std::vector<std::string>& args);
// MessageBox with the text of a string-table id.
int MessageBoxId(unsigned id, unsigned type = MB_OK, const std::string& caption = {});

} // namespace platform::ui
