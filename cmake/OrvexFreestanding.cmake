# orvex_freestanding(target [COMPILE_ONLY]): builds a target with nothing from the system: no host
# header, no C library, no C++ runtime, and no compiler helper that a loop or a struct copy could
# turn into a call. Linking with --no-undefined then proves it (wasm-ld refuses an undefined
# symbol of its own accord). COMPILE_ONLY is for object libraries, which are never linked.
# Used by the Android builds without an NDK, the wasm module, the JNI library and the package
# consumer's Android build (its C library too: the C++-only flags apply to C++ sources alone).
function(orvex_freestanding target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "COMPILE_ONLY" "" "")
  target_compile_options(${target} PRIVATE
    -ffreestanding -nostdlibinc -fno-builtin -fno-exceptions -fno-stack-protector
    $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti -fno-threadsafe-statics>)
  if(arg_COMPILE_ONLY)
    return()
  endif()
  target_link_options(${target} PRIVATE -nostdlib)
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
