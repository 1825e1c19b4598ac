# Cross build of the test programs for 32-bit Arm Linux with Debian's GNU cross compiler (armel),
# run under qemu-user. Used to test the armeabi-v7a Android library itself, configured with
# -DORVEX_PREBUILT_LIBRARY=dist/libOrvexInterface_armeabi-v7a.so (the cross-armeabi-v7a preset
# does). The programs use the armeabi-v7a conventions: ARMv7-A, floating point passed in integer
# registers (softfp), the calling convention the Android library was built for. Debian's armel
# runtime uses the same convention, so one program links both.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(ORVEX_CROSS_TRIPLE arm-linux-gnueabi)
set(ORVEX_CROSS_SYSROOT "/usr/${ORVEX_CROSS_TRIPLE}" CACHE PATH "Target libraries for the emulator")

find_program(ORVEX_CROSS_CXX NAMES ${ORVEX_CROSS_TRIPLE}-g++ REQUIRED)
find_program(ORVEX_CROSS_CC NAMES ${ORVEX_CROSS_TRIPLE}-gcc REQUIRED)
find_program(ORVEX_QEMU NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CXX_COMPILER "${ORVEX_CROSS_CXX}")
set(CMAKE_C_COMPILER "${ORVEX_CROSS_CC}")  # the C consumer test
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfloat-abi=softfp -mfpu=vfpv3-d16")
set(CMAKE_C_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")

# CTest, gtest_discover_tests and add_test run every target program through this. The emulated
# CPU is an ARMv7-A core with VFPv3, the armeabi-v7a baseline: an ARMv8 instruction
# in the library or the tests then fails instead of passing unnoticed.
set(ORVEX_QEMU_CPU "cortex-a9" CACHE STRING "CPU that qemu emulates")
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVEX_QEMU};-cpu;${ORVEX_QEMU_CPU};-L;${ORVEX_CROSS_SYSROOT}")

set(CMAKE_FIND_ROOT_PATH "${ORVEX_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
