# OrvexInterface.wasm: clang and wasm-ld target 32-bit WebAssembly directly, freestanding as the
# Android builds are (no libc, no C++ runtime), so the module needs no import at all. Used by the
# wasm preset; cmake/OrvexWasm.cmake builds the module and its tests.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ORVEX_FREESTANDING ON CACHE BOOL "" FORCE)
set(ORVEX_WASM ON CACHE BOOL "" FORCE)

find_program(ORVEX_CLANGXX NAMES clang++ clang++-14 REQUIRED)
# The clang driver links wasm32 objects with wasm-ld; without it there is no module.
find_program(ORVEX_WASM_LD NAMES wasm-ld wasm-ld-14 REQUIRED)
find_program(ORVEX_LLVM_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
set(CMAKE_CXX_COMPILER "${ORVEX_CLANGXX}")
set(CMAKE_CXX_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_AR "${ORVEX_LLVM_AR}" CACHE FILEPATH "" FORCE)
# The compiler check links an executable, which needs a C library this build does not have.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
