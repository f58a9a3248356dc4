// Stands in for the estimating program: writes its arguments, one a line, to the file
// STANDIN_RECORD names, and adds a line with the id of the process that started it to the file
// STANDIN_STARTS names (when set); then ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* starts = std::getenv("STANDIN_STARTS")) {
        std::FILE* out = std::fopen(starts, "a");
        if (out == nullptr) return 1;
        std::fprintf(out, "%ld\n", static_cast<long>(::getppid()));
        std::fclose(out);
    }
    const char* record = std::getenv("STANDIN_RECORD");
    if (record == nullptr) return 1;
    std::FILE* out = std::fopen(record, "w");
    if (out == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
}
