# Helpers shared by every CMakeLists of the project.

# Warnings as errors on our own targets only.
function(orvalen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# orvalen_library(<subsystem> SOURCES … [DEPS …]) → static library app_<subsystem>
# with the alias app::<subsystem>; src/ is the include root.
function(orvalen_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(app_${name} STATIC ${ARG_SOURCES})
  add_library(app::${name} ALIAS app_${name})
  target_include_directories(app_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(app_${name} PUBLIC ${ARG_DEPS})
  orvalen_warnings(app_${name})
endfunction()

# orvalen_test(<name> SOURCES … [DEPS …] [LABELS …]) → one GoogleTest binary whose
# cases CTest discovers.
function(orvalen_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  orvalen_warnings(${name})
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
