# Release builds (CORVEL_TESTS=OFF) strip what they ship and keep the debug information apart: each program of
# the bundle gets its DWARF copied to ${CMAKE_BINARY_DIR}/debug/<name>.debug, is stripped in place, and names
# that file in a .gnu_debuglink section, so that gdb finds it when it is put beside the program or under
# /usr/lib/debug. Each bundled target calls corvel_split_debug in its own directory (CMake attaches
# build steps only there). The bundle itself never holds a .debug file, so neither do the releases made from it.
if(CORVEL_TESTS)
  set(split_default OFF)
else()
  set(split_default ON)
endif()
option(CORVEL_SPLIT_DEBUG "Strip the bundle's programs and keep their debug information in build/debug"
       ${split_default})
set(CORVEL_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)

function(corvel_split_debug target)
  if(NOT CORVEL_SPLIT_DEBUG)
    return()
  endif()
  find_program(CORVEL_OBJCOPY NAMES objcopy REQUIRED)
  set(debug ${CORVEL_DEBUG_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVEL_DEBUG_DIR}
    COMMAND ${CORVEL_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CORVEL_OBJCOPY} --strip-unneeded --remove-section=.comment --remove-section=.note
            --add-gnu-debuglink=${debug} $<TARGET_FILE:${target}>
    COMMENT "Stripping ${target}; its debug information goes to debug/"
    VERBATIM)
endfunction()
