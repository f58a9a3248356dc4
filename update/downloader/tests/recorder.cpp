// Test program of the command lists: "--sleep ms" waits that long, having first written its process
// id to the file RECORDER_PID names (when set); otherwise it appends its working folder and then
// each argument, one a line, to the file named by RECORDER_OUT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--sleep") == 0) {
        if (const char* pidFile = std::getenv("RECORDER_PID")) {
            const std::string temporary = std::string(pidFile) + ".tmp";
            if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
                std::fprintf(f, "%ld\n", static_cast<long>(::getpid()));
                std::fclose(f);
                std::rename(temporary.c_str(), pidFile);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    const char* out = std::getenv("RECORDER_OUT");
    char cwd[4096];
    if (!out || !::getcwd(cwd, sizeof cwd)) return 2;
    std::FILE* f = std::fopen(out, "a");
    if (!f) return 3;
    std::fprintf(f, "cwd=%s\n", cwd);
    for (int i = 1; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
