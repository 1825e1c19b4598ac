# The library target and the flags that make its shared object fit for Android.

add_library(OrvexInterface SHARED OrvexInterface/orvexinterface.cpp)
add_library(OrvexInterface::OrvexInterface ALIAS OrvexInterface)
target_include_directories(OrvexInterface PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/OrvexInterface>
  $<INSTALL_INTERFACE:include>)

if(ORVEX_ANDROID)
  # One file name per ABI, so both libraries can sit side by side in dist/.
  set_target_properties(OrvexInterface PROPERTIES OUTPUT_NAME "OrvexInterface_${ANDROID_ABI}")
endif()

# Only the entry points are visible: hidden by default, plus a version script naming them.
set(ORVEX_EXPORT_MAP "${PROJECT_SOURCE_DIR}/cmake/orvexinterface.map")
set_target_properties(OrvexInterface PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS "${ORVEX_EXPORT_MAP}")

target_compile_options(OrvexInterface PRIVATE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wconversion -Wshadow>)

# ELF properties of every build: 16 KB page alignment for Android 15 devices, a hash table that
# API 21 loaders read, no text relocations, a build id, RELRO with immediate binding and a
# non-executable stack.
target_link_options(OrvexInterface PRIVATE
  "LINKER:--version-script=${ORVEX_EXPORT_MAP}"
  "LINKER:-z,max-page-size=16384"
  "LINKER:--hash-style=both"
  "LINKER:-z,text"
  "LINKER:--build-id=sha1"
  "LINKER:-z,noexecstack"
  "LINKER:-z,relro"
  "LINKER:-z,now")

if(ORVEX_FREESTANDING)
  # Nothing from the system: no host header, no libc, no C++ runtime, no compiler helper that a
  # loop or a struct copy could turn into a call. --no-undefined proves it at link time.
  target_compile_options(OrvexInterface PRIVATE
    -ffreestanding -nostdlibinc -fno-builtin -fno-exceptions -fno-rtti
    -fno-stack-protector -fno-threadsafe-statics)
  target_link_options(OrvexInterface PRIVATE -nostdlib "LINKER:--no-undefined")
endif()

if(ORVEX_SANITIZE)
  target_compile_options(OrvexInterface PUBLIC
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(OrvexInterface PUBLIC -fsanitize=address,undefined)
endif()

# Compile-time checks of the record layout, on every build with the library's own flags.
add_library(orvex_record_layout OBJECT tests/record_layout.cpp)
target_include_directories(orvex_record_layout PRIVATE ${PROJECT_SOURCE_DIR}/OrvexInterface)
if(ORVEX_FREESTANDING)
  target_compile_options(orvex_record_layout PRIVATE -ffreestanding -nostdlibinc)
endif()
add_dependencies(OrvexInterface orvex_record_layout)

install(TARGETS OrvexInterface LIBRARY DESTINATION lib)
install(FILES OrvexInterface/orvexinterface.h DESTINATION include)
