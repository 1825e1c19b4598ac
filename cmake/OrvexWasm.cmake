# OrvexInterface.wasm: the library's one source built for wasm32 (cmake/toolchains/wasm32.cmake),
# exporting the entry points of cmake/orvexinterface.map under the same symbol names as the
# shared libraries, the module's memory and __heap_base, where a host's own buffers may begin
# (the library allocates nothing). It imports nothing: wasm-ld fails on any undefined symbol.

# The map's global names, so that the module and the shared libraries export the same list.
file(READ "${ORVEX_EXPORT_MAP}" _orvex_map)
string(REGEX MATCH "global:([^}]*)local:" _orvex_globals "${_orvex_map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" _orvex_exports "${CMAKE_MATCH_1}")
if(NOT _orvex_exports)
  message(FATAL_ERROR "no exported names found in ${ORVEX_EXPORT_MAP}")
endif()
list(TRANSFORM _orvex_exports PREPEND "LINKER:--export=")

# A module is a wasm-ld executable with no entry point.
add_executable(OrvexInterface OrvexInterface/orvexinterface.cpp)
target_include_directories(OrvexInterface PRIVATE ${PROJECT_SOURCE_DIR}/OrvexInterface)
set_target_properties(OrvexInterface PROPERTIES
  SUFFIX ".wasm"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS "${ORVEX_EXPORT_MAP}")
# -Os over -O2: a smaller module (sizes in BENCHMARKS.md), and a page fetches it; the entry points
# do too little per call for the difference in speed to show next to the calls from JavaScript.
orvex_freestanding(OrvexInterface)
target_compile_options(OrvexInterface PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Os)
# The stack first, below the data: an overflow then traps at address 0 instead of overwriting the
# parser's buffer. The deepest call needs a few hundred bytes; 16 KiB keeps stack, data and a
# host's buffers in the first 64 KiB page. --strip-all drops the names of internal functions: a
# host calls only the exports, which keep theirs.
target_link_options(OrvexInterface PRIVATE
  "LINKER:--no-entry"
  ${_orvex_exports}
  "LINKER:--export=__heap_base"
  "LINKER:--stack-first"
  "LINKER:-z,stack-size=16384"
  "LINKER:--strip-all")

# Compile-time checks of the record layout, with the module's compiler and target: they prove
# that wasm32 lays the records out as the other builds do, field k at byte 2k.
add_library(orvex_record_layout OBJECT tests/record_layout.cpp)
target_include_directories(orvex_record_layout PRIVATE ${PROJECT_SOURCE_DIR}/OrvexInterface)
orvex_freestanding(orvex_record_layout COMPILE_ONLY)
add_dependencies(OrvexInterface orvex_record_layout)

enable_testing()
add_subdirectory(tests/wasm)
