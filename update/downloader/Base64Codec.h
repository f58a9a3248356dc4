// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks), as proxy credentials are sent
// in a Basic authorization header.
#pragma once

#include <string>
#include <string_view>

class Base64Codec {
public:
    static std::string Encode(std::string_view data);
    // Skips the characters 7 to 13 (tab, line ends and the like) and blanks anywhere; false (data
    // cleared) for any other character outside the alphabet, a length that is not a multiple of
    // four, or padding before the end.
    static bool Decode(std::string_view text, std::string& data);
};
