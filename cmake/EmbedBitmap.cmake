# Turns a BMP file into a C++ source that registers its packed DIB (the file without its 14-byte
# file header) as a bitmap resource of the program when the program starts.
#   cmake -DINPUT=<file.bmp> -DOUTPUT=<file.cpp> -DNAME=<name or #number> -P EmbedBitmap.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
if(length LESS 28 OR NOT hex MATCHES "^424d")
  message(FATAL_ERROR "${INPUT} is not a BMP file")
endif()
string(SUBSTRING "${hex}" 28 -1 dib)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${dib}")
if(NAME MATCHES "^#([0-9]+)$")
  set(key "uint16_t(${CMAKE_MATCH_1})")
else()
  set(key "\"${NAME}\"")
endif()
string(MAKE_C_IDENTIFIER "${NAME}" symbol)
# The file's name only: the source names no folder of the clone (the compiler cache is shared).
get_filename_component(from "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${from}; do not edit.
#include \"costdesk/ui/Dib.h\"

namespace {
const uint8_t kBitmap_${symbol}[] = {${bytes}};
struct Register_${symbol} {
    Register_${symbol}() { RegisterBitmapResource(${key}, kBitmap_${symbol}, sizeof kBitmap_${symbol}); }
} register_${symbol};
} // namespace
")
