// Test child: "--sleep ms", "--exit code", "--hold path" (runs while path exists, two minutes at
// most, then exits 3: a program that stays until the test releases it), or "<report file> args..."
// which writes the working folder, the number of open files beyond the standard three, and each
// argument on its own line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--exit") == 0) return std::atoi(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (::access(argv[2], F_OK) == 0) {
            if (std::chrono::steady_clock::now() >= end) return 3;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    if (argc < 2) return 2;
    int extra = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != ::dirfd(d)) ++extra;
        ::closedir(d);
    }
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 3;
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) return 4;
    std::fprintf(f, "%s\n%d\n", cwd, extra);
    for (int i = 2; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
