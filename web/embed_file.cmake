# Writes a C++ source that holds a file's bytes:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=symbol -P embed_file.cmake
# The source defines `extern "C" const unsigned char NAME[]` and
# `extern "C" const unsigned long NAME_size`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
# Lines of 32 bytes keep the source readable by an editor.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by web/embed_file.cmake from ${INPUT}; do not edit.\n"
  "extern \"C\" const unsigned char ${NAME}[] = {\n${body}\n};\n"
  "extern \"C\" const unsigned long ${NAME}_size = ${bytes};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
