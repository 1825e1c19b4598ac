# orvex_clang_tidy_test(NAME SOURCE [LABEL]): clang-tidy on one source with this build's compile
# commands, as a test that fails on any finding. One test per file, so that they run side by
# side. Does nothing without clang-tidy.
find_program(ORVEX_CLANG_TIDY NAMES clang-tidy clang-tidy-14)

function(orvex_clang_tidy_test name source)
  if(NOT ORVEX_CLANG_TIDY)
    return()
  endif()
  add_test(NAME ${name} COMMAND "${ORVEX_CLANG_TIDY}" -p "${CMAKE_BINARY_DIR}" --quiet "${source}")
  set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION "warning:|error:")
  if(ARGC GREATER 2)
    set_tests_properties(${name} PROPERTIES LABELS "${ARGV2}")
  endif()
endfunction()
