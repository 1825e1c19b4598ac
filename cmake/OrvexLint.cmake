# clang-tidy (checks in .clang-tidy) and cppcheck on the library, the JNI library and the orvex
# tool, and clang-format (.clang-format) on the formatted folders, as tests: a finding fails.
find_program(ORVEX_CPPCHECK NAMES cppcheck)
find_program(ORVEX_CLANG_FORMAT NAMES clang-format clang-format-14)
set(_orvex_library_source "${PROJECT_SOURCE_DIR}/OrvexInterface/orvexinterface.cpp")
if(ORVEX_BUILD_JNI AND NOT ORVEX_PREBUILT_LIBRARY)
  list(APPEND _orvex_library_source "${PROJECT_SOURCE_DIR}/jni/orvexinterface_jni.cpp")
endif()
# The tool's sources, checked with the tool's compile commands where the tool is built.
set(_orvex_tool_sources)
if(ORVEX_BUILD_TOOLS)
  file(GLOB _orvex_tool_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/orvex/*.cpp")
endif()
# The unit tests, the golden dump and the C consumer, checked where they are built.
set(_orvex_test_sources)
if(ORVEX_BUILD_TESTS)
  file(GLOB _orvex_test_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/*.cpp"
    "${PROJECT_SOURCE_DIR}/tests/golden/*.cpp" "${PROJECT_SOURCE_DIR}/tests/c-consumer/*.c")
endif()

if(ORVEX_CLANG_TIDY)
  add_test(NAME lint.clang-tidy
    COMMAND "${ORVEX_CLANG_TIDY}" -p "${CMAKE_BINARY_DIR}" --quiet ${_orvex_library_source})
  set_tests_properties(lint.clang-tidy PROPERTIES FAIL_REGULAR_EXPRESSION "warning:|error:")
  foreach(source IN LISTS _orvex_tool_sources)
    get_filename_component(_name "${source}" NAME_WE)
    orvex_clang_tidy_test(lint.clang-tidy.orvex.${_name} "${source}")
  endforeach()
  foreach(source IN LISTS _orvex_test_sources)
    get_filename_component(_name "${source}" NAME_WE)
    orvex_clang_tidy_test(lint.clang-tidy.tests.${_name} "${source}")
  endforeach()
else()
  message(WARNING "clang-tidy not found: lint.clang-tidy not registered")
endif()

if(ORVEX_CPPCHECK)
  # The entry points keep the exported signatures (non-const pointers) and are called only from
  # outside the library, which cppcheck cannot see.
  add_test(NAME lint.cppcheck
    COMMAND "${ORVEX_CPPCHECK}" --enable=all --inline-suppr --error-exitcode=1 --quiet
      --std=c++17 --language=c++ -I "${PROJECT_SOURCE_DIR}/OrvexInterface"
      -I "${PROJECT_SOURCE_DIR}/tools/orvex"
      --suppress=unusedFunction --suppress=constParameter --suppress=missingIncludeSystem
      --suppress=unmatchedSuppression
      ${_orvex_library_source} ${_orvex_tool_sources})
else()
  message(WARNING "cppcheck not found: lint.cppcheck not registered")
endif()

# The folders whose C and C++ files follow .clang-format; a folder joins by being added here.
set(ORVEX_FORMATTED_DIRS OrvexInterface jni jni/freestanding tests tests/audit tests/golden
  tests/c-consumer tests/package-consumer fuzz bench tools/orvex)
set(_orvex_formatted_files)
foreach(dir IN LISTS ORVEX_FORMATTED_DIRS)
  file(GLOB _files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.c"
    "${PROJECT_SOURCE_DIR}/${dir}/*.h")
  list(APPEND _orvex_formatted_files ${_files})
endforeach()

if(ORVEX_CLANG_FORMAT)
  add_test(NAME lint.clang-format
    COMMAND "${ORVEX_CLANG_FORMAT}" --dry-run -Werror ${_orvex_formatted_files})
else()
  message(WARNING "clang-format not found: lint.clang-format not registered")
endif()
