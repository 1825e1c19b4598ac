# Android build without an NDK: clang and lld target Android directly, and the library is built
# freestanding (no libc, no C++ runtime), so nothing of the build machine ends up in it.
# Pass -DANDROID_ABI=arm64-v8a or -DANDROID_ABI=armeabi-v7a. With a real NDK, use the NDK's own
# build/cmake/android.toolchain.cmake instead; the project's CMakeLists serves both.
set(ANDROID_ABI "arm64-v8a" CACHE STRING "Android ABI: arm64-v8a or armeabi-v7a")
set(ANDROID_PLATFORM_LEVEL 21 CACHE STRING "Minimum Android API level")
set(ORVEX_FREESTANDING ON CACHE BOOL "" FORCE)
# The NDK release whose build of an API level 21 library this toolchain mirrors, which the prefab
# package's abi.json records as the NDK the libraries were built with: r22, the first release
# whose defaults are all the ones below (targets named with the API level, Thumb-2, softfp and
# NEON for armeabi-v7a at every API level, and lld, its default linker from r22 on). Later
# releases keep those defaults, so a consumer on r22 or newer matches, and no newer number is
# claimed than the libraries need.
set(ORVEX_NDK_MAJOR 22)
# try_compile projects read this file again: hand them the ABI.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANDROID_ABI ANDROID_PLATFORM_LEVEL)

# Not "Android": that system name makes CMake look for an NDK.
set(CMAKE_SYSTEM_NAME Linux)
if(ANDROID_ABI STREQUAL "arm64-v8a")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(_orvex_triple "aarch64-linux-android${ANDROID_PLATFORM_LEVEL}")
elseif(ANDROID_ABI STREQUAL "armeabi-v7a")
  set(CMAKE_SYSTEM_PROCESSOR armv7-a)
  set(_orvex_triple "armv7a-linux-androideabi${ANDROID_PLATFORM_LEVEL}")
else()
  message(FATAL_ERROR "ANDROID_ABI must be arm64-v8a or armeabi-v7a, not '${ANDROID_ABI}'")
endif()

find_program(ORVEX_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER "${ORVEX_CLANGXX}")
set(CMAKE_CXX_COMPILER_TARGET "${_orvex_triple}")
# C, for projects that enable it (the package consumer's C library); the library is C++ alone.
find_program(ORVEX_CLANG NAMES clang clang-14 REQUIRED)
set(CMAKE_C_COMPILER "${ORVEX_CLANG}")
set(CMAKE_C_COMPILER_TARGET "${_orvex_triple}")
# The compiler check links an executable, which needs a C library this build does not have.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_CXX_FLAGS_INIT "-fPIC")
if(ANDROID_ABI STREQUAL "armeabi-v7a")
  # The armeabi-v7a ABI: ARMv7-A, soft-float calling convention, Thumb-2 code, and NEON, which
  # the NDK assumes for this ABI as every Android device of it since API level 21 has it.
  string(APPEND CMAKE_CXX_FLAGS_INIT " -march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb")
endif()
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
