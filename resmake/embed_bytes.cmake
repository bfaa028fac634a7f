# Writes OUTPUT, a C++ source defining kavrin::driver::NAME (a byte array) and
# NAME_size from the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include <cstddef>\n#include <cstdint>\n"
     "namespace kavrin::driver {\nextern const std::uint8_t ${NAME}[] = {\n${bytes}};\n"
     "extern const std::size_t ${NAME}_size = ${size};\n}\n")
