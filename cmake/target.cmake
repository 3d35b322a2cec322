# Windows side, cross-compiled with mingw-w64.

set(ZSTD_SOURCE_DIR "${ZELBAR_OUT}/src/zstd" CACHE PATH "libzstd source tree (scripts/fetch-zstd-source)")
set(ZELBAR_LIB_DIR "${ZELBAR_OUT}/lib/zelbar")
include(cmake/zstd-decoder.cmake)

# ---- the launcher library: freestanding, no C run time -------------------------------------
set(LAUNCHER_FLAGS -O2 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -Wall -Wextra)
file(GLOB LAUNCHER_SOURCES CONFIGURE_DEPENDS
  src/runtime/*.cpp src/launcher/*.cpp src/paths/*.cpp src/payload/*.cpp src/diagnostics/*.cpp)
add_library(launcher STATIC ${LAUNCHER_SOURCES})
target_include_directories(launcher PRIVATE src ${ZSTD_SOURCE_DIR}/lib)
target_compile_options(launcher PRIVATE ${LAUNCHER_FLAGS})
set_target_properties(launcher PROPERTIES ARCHIVE_OUTPUT_DIRECTORY "${ZELBAR_LIB_DIR}")

# ---- in-Wine unit tests: the same sources against the normal run time ----------------------
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

set(TESTABLE_SOURCES ${LAUNCHER_SOURCES})
list(FILTER TESTABLE_SOURCES EXCLUDE REGEX "src/runtime/(start|c_names)\\.cpp$")
file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES} ${TESTABLE_SOURCES})
target_include_directories(unit_tests PRIVATE src tests ${ZSTD_SOURCE_DIR}/lib)
target_link_libraries(unit_tests PRIVATE gtest_main zstd_decoder shell32 advapi32)
target_link_options(unit_tests PRIVATE -static)
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZELBAR_OUT}/target/bin")

# ---- Windows-side test tools and test applications -----------------------------------------
file(GLOB TEST_TOOL_SOURCES CONFIGURE_DEPENDS tests/tools/*.cpp)
foreach(source ${TEST_TOOL_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE src)
  target_link_options(${name} PRIVATE -static -municode)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZELBAR_OUT}/target/bin")
endforeach()

# Every folder under tests/apps is one application DLL of the same name.
function(zelbar_app_dll name dir outdir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PRIVATE src tests)
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${outdir}")
  # No link time stamp: the same sources give the same DLL, so tests that damage packed bytes
  # at fixed offsets meet the same bytes on every machine.
  target_link_options(${name} PRIVATE -static -s -Wl,--no-insert-timestamp)
endfunction()
file(GLOB TEST_APP_DIRS LIST_DIRECTORIES true tests/apps/*)
foreach(dir ${TEST_APP_DIRS})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    zelbar_app_dll(${name} ${dir} "${ZELBAR_OUT}/target/apps")
  endif()
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/apps/CMakeLists.txt)
  include(tests/apps/CMakeLists.txt)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/samples/CMakeLists.txt)
  include(samples/CMakeLists.txt)
endif()

# ---- image resources that zelbar-pack reads from the library folder -------------------------
add_custom_command(OUTPUT ${ZELBAR_LIB_DIR}/default-icon.ico
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/src/build/icon/make-icon.py
          --png-dir ${CMAKE_BINARY_DIR}/icon --ico ${ZELBAR_LIB_DIR}/default-icon.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/src/build/icon/make-icon.py)
add_custom_target(image_resources ALL DEPENDS ${ZELBAR_LIB_DIR}/default-icon.ico)
configure_file(${CMAKE_SOURCE_DIR}/src/build/manifest.xml ${ZELBAR_LIB_DIR}/manifest.xml COPYONLY)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  include(bench/CMakeLists.txt)
endif()
