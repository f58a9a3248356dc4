// Stands in for the estimating program: writes its arguments, one a line, to the file
// STANDIN_RECORD names, and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* record = std::getenv("STANDIN_RECORD");
    if (record == nullptr) return 1;
    std::FILE* out = std::fopen(record, "w");
    if (out == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
}
