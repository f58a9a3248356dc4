// libFuzzer target: any bytes as a Windows command line, split into arguments; each argument,
// quoted after a program name, splits back to itself.
#include "FuzzSupport.h"
#include "platform/process/process.h"

using namespace platform::process;

namespace {

void CheckQuoted(std::string_view argument)
{
    if (argument.find('\0') != std::string_view::npos) return; // no command line holds NUL
    std::vector<std::string> back = SplitCommandLine("program " + QuoteArgument(argument));
    FUZZ_CHECK(back.size() == 2 && back[0] == "program" && back[1] == argument);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments = SplitCommandLine(line);
    for (size_t i = 1; i < arguments.size() && i < 64; ++i) CheckQuoted(arguments[i]);
    CheckQuoted(line);
    return 0;
}
