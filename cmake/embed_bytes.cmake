# Writes a C++ source that defines corvel::generated::<SYMBOL> (the bytes of INPUT) and <SYMBOL>_size.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name [-DEXPECT_SIZE=n] -P embed_bytes.cmake
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_bytes.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "embed_bytes.cmake: ${INPUT} is empty")
endif()
if(DEFINED EXPECT_SIZE AND NOT size EQUAL EXPECT_SIZE)
  message(FATAL_ERROR "embed_bytes.cmake: ${INPUT} holds ${size} bytes, expected ${EXPECT_SIZE}")
endif()

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${input_name} by cmake/embed_bytes.cmake.\n"
  "#include \"assets/embedded_bytes.hpp\"\n\n"
  "namespace corvel::generated {\n\n"
  "const std::uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n\n"
  "}  // namespace corvel::generated\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
