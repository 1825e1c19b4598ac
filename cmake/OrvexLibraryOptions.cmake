# orvex_library_options(target): what makes a shared object built from the library's source the
# library: only the entry points visible (hidden by default, plus the version script naming
# them), warnings, and the ELF properties of every build: 16 KB page alignment for Android 15
# devices, a hash table that API 21 loaders read, no text relocations, a build id, RELRO with
# immediate binding and a non-executable stack. Used for the library itself and for the copies
# that the fuzz targets and the audit's own test build.
set(ORVEX_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/orvexinterface.map")

# An optional second argument names another version script (the JNI library's).
function(orvex_library_options target)
  set(map "${ORVEX_EXPORT_MAP}")
  if(ARGC GREATER 1)
    set(map "${ARGV1}")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${map}")
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wconversion -Wshadow>)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${map}"
    "LINKER:-z,max-page-size=16384"
    "LINKER:--hash-style=both"
    "LINKER:-z,text"
    "LINKER:--build-id=sha1"
    "LINKER:-z,noexecstack"
    "LINKER:-z,relro"
    "LINKER:-z,now")
endfunction()
