# Initial cache of the fuzz build (cmake -C): Debian's clang 16 with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer over all of our code, with
# g++ 12's standard library like the product.
#
# libstdc++ 12 offers <expected> only when __cpp_concepts >= 202002L, and clang
# 16 still reports 201907L although it implements what that header uses
# (conditionally trivial special members, checked by the fuzz build compiling and
# running every target); stating the newer value opens the header unchanged.
set(CMAKE_C_COMPILER clang-16 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-16 CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
# -O1 with line tables only, the usual level for fuzzing: a crash's stack still names
# file and line, at two thirds of the compile time of -O2 with full debug
# information. Nothing built here ships, so it links with lld.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fuse-ld=lld" CACHE STRING "")
set(sanitizers "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${sanitizers}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${sanitizers} -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined" CACHE STRING "")
set(ORVALEN_BUILD_TESTS OFF CACHE BOOL "")
set(ORVALEN_BUILD_BENCH OFF CACHE BOOL "")
set(ORVALEN_FUZZ ON CACHE BOOL "")
