// Writes a scaler reply with eleven separators and typical measurements.
#include "FuzzSupport.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    const unsigned char reply[] = {0x21, 0x5E, 0xCD, 0xD3, 0x7A, 0xDD, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0x99, 0x5D, 0xFD};
    seeds.Add("reply", std::string(reinterpret_cast<const char*>(reply), sizeof reply));
    seeds.Add("feet_inches", "5' 6 1/2\"");
    seeds.Add("mixed", "12 1/2");
    seeds.Add("plain", "1,234.5");
    return seeds.Done();
}
