# Host side: zelbar-pack, its native tests, and the registration of every test suite (the
# in-Wine unit tests and the end-to-end suites included) so that one ctest run reports them all.

find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

file(GLOB PACK_SOURCES CONFIGURE_DEPENDS tools/pack/*.cpp)
list(FILTER PACK_SOURCES EXCLUDE REGEX "tools/pack/main\\.cpp$")
if(PACK_SOURCES)
  add_library(pack_core STATIC ${PACK_SOURCES})
  target_include_directories(pack_core PUBLIC tools/pack src)
  target_link_libraries(pack_core PUBLIC PkgConfig::ZSTD Threads::Threads)
  target_compile_options(pack_core PRIVATE -O2 -Wall -Wextra)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/pack/main.cpp)
  add_executable(zelbar-pack tools/pack/main.cpp)
  target_link_libraries(zelbar-pack PRIVATE pack_core)
  set_target_properties(zelbar-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZELBAR_OUT}/bin")
endif()

file(GLOB PACK_TEST_SOURCES CONFIGURE_DEPENDS tests/pack/*.cpp)
if(PACK_TEST_SOURCES AND PACK_SOURCES)
  add_executable(pack_tests ${PACK_TEST_SOURCES})
  target_link_libraries(pack_tests PRIVATE pack_core GTest::gtest_main)
  add_test(NAME pack-unit COMMAND pack_tests)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/tools/pack/CMakeLists.txt)
  include(tools/pack/CMakeLists.txt)
endif()

# ---- test registrations ---------------------------------------------------------------------
enable_testing()
set(ZELBAR_TEST_ENV "ZELBAR_OUT=${ZELBAR_OUT}" "WINEPREFIX=${ZELBAR_OUT}/wine-prefix" "WINEDEBUG=-all"
    "PYTHONDONTWRITEBYTECODE=1")
add_test(NAME unit-wine COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run ${ZELBAR_OUT}/target/bin/unit_tests.exe)
set_tests_properties(unit-wine PROPERTIES ENVIRONMENT "${ZELBAR_TEST_ENV}")

file(GLOB PYTHON_SUITES CONFIGURE_DEPENDS tests/*/test_*.py)
foreach(suite ${PYTHON_SUITES})
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/tests ${suite})
  string(REPLACE ".py" "" name ${name})
  add_test(NAME ${name}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${suite}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ZELBAR_TEST_ENV}" TIMEOUT 1200)
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
  include(tests/fuzz/CMakeLists.txt)
endif()
