/*
 * Routes message boxes, progress display and numbered texts through state shared by the whole
 * process. MessageBox asks the installed prompt service, or the console prompt if there is none;
 * MessageBoxId first fetches its text from the string table. The prompt service and the progress
 * display are atomic pointers to objects owned elsewhere, while the table guards its map with a
 * mutex.
 */
#include "platform/ui/ui.h"

#include <atomic>
#include <cstdio>

namespace platform::ui {

std::vector<int> ButtonsOf(unsigned type)
{
    // The mask strips the icon and default-button bits. A set not listed here gets a single OK
    // button.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int DefaultAnswer(unsigned type)
{
    auto buttons = ButtonsOf(type);
    // The default button's number sits in bits 8 to 11: MB_YESNO | MB_DEFBUTTON2 is 0x104, which
    // gives index 1 and so IDNO. An index past the last button falls back to the first.
    size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int ConsolePrompt::Ask(const Prompt& prompt)
{
    std::fprintf(stderr, "%s%s%s\n", prompt.caption.c_str(), prompt.caption.empty() ? "" : ": ",
                 prompt.text.c_str());
    return DefaultAnswer(prompt.type);
}

int ScriptedPrompt::Ask(const Prompt& prompt)
{
    // Recorded before the queue is looked at, so prompts answered by default are listed too.
    m_asked.push_back(prompt);
    if (m_answers.empty()) return DefaultAnswer(prompt.type);
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

namespace {
ConsolePrompt g_console;
std::atomic<PromptService*> g_service{nullptr};
} // namespace

PromptService* SetPromptService(PromptService* service) { return g_service.exchange(service); }

PromptService& GetPromptService()
{
    // One load serves both the test and the dereference, so a swap on another thread cannot put a
    // null between them.
    PromptService* s = g_service.load();
    return s ? *s : g_console;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    return GetPromptService().Ask(Prompt{text, caption, type});
}

namespace {
std::atomic<ProgressDisplay*> g_progress{nullptr};
} // namespace

ProgressDisplay* SetProgressDisplay(ProgressDisplay* display) { return g_progress.exchange(display); }

// Null when none is installed; there is no fallback as for prompts, so callers must test it.
ProgressDisplay* GetProgressDisplay() { return g_progress.load(); }

void StringTable::Add(unsigned id, std::string text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_texts[id] = std::move(text);
}

void StringTable::Add(std::initializer_list<std::pair<unsigned, const char*>> entries)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // One lock covers the whole list, so a reader sees all of its entries or none. An id already
    // present gets the new text.
    for (const auto& [id, text] : entries) m_texts[id] = text;
}

bool StringTable::Load(unsigned id, std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_texts.find(id);
    if (it == m_texts.end()) return false;
    text = it->second;
    return true;
}

std::string StringTable::Load(unsigned id) const
{
    std::string text;
    // The other overload takes the lock; locking here as well would deadlock, since std::mutex is
    // not recursive.
    Load(id, text);
    return text;
}

bool StringTable::Contains(unsigned id) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_texts.count(id) != 0;
}

StringTable& Strings()
{
    // Built on the first call, so static initializers elsewhere can add texts whatever the
    // initialization order.
    static StringTable table;
    return table;
}

std::string FormatString(const std::string& pattern, const std::vector<std::string>& args)
{
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // One digit is read, so "%10" is %1 followed by a 0. The pattern is scanned once and
        // inserted text is not, so a "%2" inside an argument stays as it is. A number without an
        // argument yields nothing.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            size_t index = static_cast<size_t>(pattern[i + 1] - '1');
            if (index < args.size()) out += args[index];
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FormatStringId(unsigned id, const std::vector<std::string>& args)
{
    return FormatString(Strings().Load(id), args);
}

int MessageBoxId(unsigned id, unsigned type, const std::string& caption)
{
    // The text is shown without formatting, so a %1 in it stays visible; an unknown id shows an
    // empty message.
    return MessageBox(Strings().Load(id), caption, type);
}

} // namespace platform::ui
