# Shared compile settings and the two helpers every folder uses: vellumin_library() and vellumin_test().

# A compiler cache, where one is installed, makes building the same sources again nearly free, also in a fresh clone:
# paths are hashed relative to the source folder, so clones in other folders share what was compiled.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELLUMIN_CCACHE ccache)
  if(VELLUMIN_CCACHE)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${VELLUMIN_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  endif()
endif()

set(VELLUMIN_WARNINGS
  -Wall -Wextra -Wpedantic
  -Wno-missing-field-initializers  # designated initialisers that leave members at their defaults are idiomatic here
)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELLUMIN_WARNINGS -Wshadow=local)
else()
  list(APPEND VELLUMIN_WARNINGS -Wshadow)  # clang (the fuzz build) has no locals-only form
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O3 reports std::string concatenations as overlapping memcpy (GCC bug 105651): a false positive.
  list(APPEND VELLUMIN_WARNINGS -Wno-restrict)
endif()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:${VELLUMIN_WARNINGS}>"
  "$<$<BOOL:${VELLUMIN_WERROR}>:-Werror>"
)
add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(VELLUMIN_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${VELLUMIN_SANITIZE}")
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_sanitizers})
endif()
if(VELLUMIN_FUZZ)
  # Coverage feedback for libFuzzer in every library; only the fuzz programs link its driver (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vellumin_library(NAME SOURCES ... DEPS ... [INCLUDE dir])
# A library whose headers are included as "<folder>/<Header>.h" from INCLUDE (default: the parent folder).
function(vellumin_library name)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(NOT ARG_INCLUDE)
    get_filename_component(ARG_INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}/.." ABSOLUTE)
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vellumin_register_test(NAME ENVIRONMENT ... [SHARDS N]): registers a GoogleTest program with ctest. With SHARDS, the
# program is registered N times as NAME-0 … NAME-(N-1), each running one share of its tests (GoogleTest's sharding), so
# a long program runs in parallel and each share stays well inside the time limit on a busy machine.
function(vellumin_register_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT 600)
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}-${index} COMMAND ${name})
    set_tests_properties(${name}-${index} PROPERTIES
      ENVIRONMENT "${ARG_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}" TIMEOUT 600)
  endforeach()
endfunction()

# vellumin_test(NAME SOURCES ... DEPS ... [SHARDS N]): one GoogleTest program, registered with ctest.
function(vellumin_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vellumin_register_test(${name} SHARDS ${ARG_SHARDS} ENVIRONMENT "LC_ALL=C.UTF-8;${ARG_ENVIRONMENT}")
endfunction()
