// Creates the test adder by ProgID in a process of its own: prints the sum of 2 and 3, or the
// failing HRESULT, and exits 0 only when the object answered.
#include "TestAdder.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace platform::com;
    if (argc < 2) return 2;
    ComPtr<ITestAdder> adder;
    HRESULT hr = CoCreateInstance(argv[1], adder);
    int32_t sum = 0;
    if (SUCCEEDED(hr)) hr = adder->Add(2, 3, &sum);
    if (FAILED(hr)) {
        std::printf("%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%d\n", sum);
    return 0;
}
