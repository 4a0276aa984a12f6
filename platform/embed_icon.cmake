# Writes the bytes of IN as the body of embedded_icon_png() into OUT.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}.\n#include <string_view>\nnamespace orvane::platform {\nnamespace { const unsigned char kIcon[] = {${bytes}}; }\nstd::string_view embedded_icon_png() { return {reinterpret_cast<const char*>(kIcon), sizeof kIcon}; }\n}\n")
