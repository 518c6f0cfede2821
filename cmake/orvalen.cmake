# Helpers shared by every CMakeLists of the project.

# Warnings as errors on our own targets only.
function(orvalen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# Precompiled headers (ORVALEN_PCH). Nearly every file parses the same standard
# headers and nlohmann/json, and the tests GoogleTest: the code that only the
# tests and benchmarks run shares one image of them (orvalen_test_program). The
# libraries whose files mostly include them, or Boost.Asio, or GTK and WebKit,
# precompile those for themselves (orvalen_library's PCH). Beast stays in the few
# files that include it. Every file still includes what it uses, so a build
# without them (-DORVALEN_PCH=OFF, clangd) sees the same code.
set(ORVALEN_PCH_COMMON
  <algorithm> <array> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)
set(ORVALEN_PCH_ASIO
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/strand.hpp> <boost/asio/thread_pool.hpp>)
set(ORVALEN_PCH_GTK <gtk/gtk.h> <webkit2/webkit2.h>)

# orvalen_test_flags(<target>): ORVALEN_TEST_FLAGS go to the tests' and
# benchmarks' own code, after the build type's. CI gives it line tables only
# (full debug information is a third of its compile time, and a failure still
# names file and line) and less optimisation (the tests spend their time in the
# libraries, which keep the build type's flags). The precompiled header that
# code shares takes the same flags: g++ refuses an image made with others.
function(orvalen_test_flags target)
  if(ORVALEN_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${ORVALEN_TEST_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# orvalen_test_program(<target>): code that only the tests and benchmarks run
# (their programs and support libraries). It takes the tests' precompiled
# headers (test_pch, tests/support/CMakeLists.txt) with GoogleTest's
# definitions, which that image was made with; a program links with lld where
# the machine has it (several times faster than ld.bfd on these programs, whose
# debug information is most of what the linker reads). The programs that ship
# keep the system's linker.
function(orvalen_test_program target)
  orvalen_test_flags(${target})
  if(TARGET test_pch)
    target_precompile_headers(${target} REUSE_FROM test_pch)
    target_link_libraries(${target} PRIVATE GTest::gtest)
  endif()
  get_target_property(type ${target} TYPE)
  if(ORVALEN_HAVE_LLD AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# orvalen_library(<subsystem> SOURCES … [DEPS …] [PCH headers…]) → static library
# app_<subsystem> with the alias app::<subsystem>; src/ is the include root. PCH
# names the headers to precompile for it. With ORVALEN_UNITY_BUILD the library
# compiles as a few files that each include up to eight of its sources, so a
# header is parsed and its templates compiled once per batch instead of once per
# file (names in anonymous namespaces must then differ across the library's
# files); it then takes no precompiled header, which would cost more to make
# than it saves over two or three batches.
function(orvalen_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(app_${name} STATIC ${ARG_SOURCES})
  add_library(app::${name} ALIAS app_${name})
  target_include_directories(app_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(app_${name} PUBLIC ${ARG_DEPS})
  orvalen_warnings(app_${name})
  if(ORVALEN_UNITY_BUILD)
    set_target_properties(app_${name} PROPERTIES UNITY_BUILD ON)
  elseif(ORVALEN_PCH AND ARG_PCH)
    target_precompile_headers(app_${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# orvalen_test(<name> SOURCES … [DEPS …] [LABELS …]) → one GoogleTest binary whose
# cases CTest discovers.
function(orvalen_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  orvalen_warnings(${name})
  orvalen_test_program(${name})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  if(NOT "display" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY ORVALEN_HEADLESS_TESTS ${name})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
