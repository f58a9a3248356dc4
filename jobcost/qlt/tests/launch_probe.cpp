// A stand-in for the accounting package's program: started, it leaves the file "launched" beside
// itself holding its first argument, so a test sees that (and as what) it was started.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int, char** argv)
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.rfind('/'));
    // Written whole, then renamed: a test waiting for the file never reads it half written.
    {
        std::ofstream out(folder + "/launched.part");
        out << argv[0];
    }
    return std::rename((folder + "/launched.part").c_str(), (folder + "/launched").c_str()) == 0 ? 0 : 1;
}
