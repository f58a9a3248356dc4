// Writes GUIDs as they are printed, and Windows-1252 text as UTF-8.
#include "FuzzSupport.h"
#include "platform/base/base.h"

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    // The character at index 1 tells the names apart: guid_1 for the braced text, guid_8 for the
    // bare one.
    for (const char* text : {"{137F3780-03D8-11D3-AF03-00E098061844}", "48778dc0-ee98-11d2-af03-00104bf0c1c3"})
        if (auto guid = platform::ParseGuid(text)) seeds.Add(std::string("guid_") + text[1], platform::GuidToString(*guid));
    seeds.Add("text", platform::Cp1252ToUtf8("Caf\xE9 \x80 12.50 \x93quoted\x94 C:\\Books\\a.est"));
    std::string all;
    // Starts at 1, so the text holds each byte value but NUL.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    seeds.Add("all_bytes", platform::Cp1252ToUtf8(all));
    return seeds.Done();
}
