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

orvex_library_options(OrvexInterface)

if(ORVEX_FREESTANDING)
  orvex_freestanding(OrvexInterface)
endif()

# The generic code that targets other than SSE2 compile, on the host, so that its tests run here.
if(ORVEX_SCALAR)
  target_compile_definitions(OrvexInterface PRIVATE ORVEX_SCALAR)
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
  orvex_freestanding(orvex_record_layout COMPILE_ONLY)
endif()
add_dependencies(OrvexInterface orvex_record_layout)

# Install rules and the CMake package.
include(${CMAKE_CURRENT_LIST_DIR}/OrvexPackage.cmake)
