// libFuzzer entry over the help book's topic map: any project text parses, and every topic it
// maps resolves to nothing or to a file inside the book's folder.
#include "platform/ui/help.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto topics = platform::ui::ParseHelpBookMap(text);

    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/help_book_fuzz.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern + "/";
    }();
    const std::string book = folder + "book.hhp";
    {
        std::ofstream out(book, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // Each look-up reads the whole book, as F1 does: at most 8 topics, spread over the map, so
    // that a book of thousands of topics costs a few parses, not thousands.
    const size_t step = topics.size() / 8 + 1;
    size_t n = 0;
    for (const auto& [helpId, file] : topics) {
        (void)file;
        if (n++ % step != 0) continue;
        const std::string path = platform::ui::ContextHelpTopicPath(book, helpId);
        if (!path.empty() && (path.compare(0, folder.size(), folder) != 0 ||
                              path.find("..", folder.size()) != std::string::npos))
            std::abort();
    }
    return 0;
}
