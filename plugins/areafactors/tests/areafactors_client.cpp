// Test helper run as a second process: creates an area-factor class by ProgID or braced class
// id and prints the creation's result, the plug-in's class id text and its material factor for
// the zone given (after loading the area table named).
//   areafactors_test_client NAME [ZONE AREAFILE]
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace platform::com;

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) return 2;
    CoInitialize();
    const std::string name = argv[1];
    ComPtr<IMatrix> matrix;
    CLSID clsid{};
    HRESULT hr = name.front() == '{' && CLSIDFromString(name, &clsid) == S_OK ? CoCreateInstance(clsid, matrix)
                                                                              : CoCreateInstance(name, matrix);
    std::string guid, material;
    if (SUCCEEDED(hr)) hr = matrix->get_MatrixGuid(&guid);
    if (SUCCEEDED(hr) && argc == 4) {
        ComPtr<IMatrixLookup> lookup;
        hr = matrix.As(lookup);
        if (SUCCEEDED(hr)) hr = matrix->put_ZoneID(std::atoi(argv[2]));
        if (SUCCEEDED(hr)) hr = lookup->LoadFromFile(argv[3]);
        if (SUCCEEDED(hr)) hr = lookup->FindMaterialData("", &material);
    }
    std::printf("%08X %s %s\n", static_cast<unsigned>(hr), guid.c_str(), material.c_str());
    matrix.Reset();
    CoUninitialize();
    return 0;
}
