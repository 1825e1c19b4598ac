# Cross build of the test programs for 64-bit Arm Linux with Debian's GNU cross compiler, run
# under qemu-user. Used to test the arm64-v8a Android library itself: that library needs nothing
# from the system, so glibc's loader loads it as it is. Configure with
# -DORVEX_PREBUILT_LIBRARY=dist/libOrvexInterface_arm64-v8a.so (the cross-arm64-v8a preset does).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ORVEX_CROSS_TRIPLE aarch64-linux-gnu)
set(ORVEX_CROSS_SYSROOT "/usr/${ORVEX_CROSS_TRIPLE}" CACHE PATH "Target libraries for the emulator")

find_program(ORVEX_CROSS_CXX NAMES ${ORVEX_CROSS_TRIPLE}-g++ REQUIRED)
find_program(ORVEX_CROSS_CC NAMES ${ORVEX_CROSS_TRIPLE}-gcc REQUIRED)
find_program(ORVEX_QEMU NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CXX_COMPILER "${ORVEX_CROSS_CXX}")
set(CMAKE_C_COMPILER "${ORVEX_CROSS_CC}")  # the C consumer test

# CTest, gtest_discover_tests and add_test run every target program through this. The emulated
# CPU is an ARMv8.0-A core, the arm64-v8a baseline: an instruction from a later revision
# in the library or the tests then fails instead of passing unnoticed.
set(ORVEX_QEMU_CPU "cortex-a53" CACHE STRING "CPU that qemu emulates")
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVEX_QEMU};-cpu;${ORVEX_QEMU_CPU};-L;${ORVEX_CROSS_SYSROOT}")

set(CMAKE_FIND_ROOT_PATH "${ORVEX_CROSS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
