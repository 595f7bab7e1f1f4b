# Build helpers shared by every folder.

# Warnings and floating-point rules for our own code.
set(QL_WARNINGS -Wall -Wextra -Werror)
set(QL_FP_FLAGS -ffp-contract=off -fno-fast-math)
set(QL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# The fuzzing build (clang): our code carries libFuzzer's coverage and the
# sanitizers; the fuzz programs link libFuzzer itself.
set(QL_FUZZ_CODE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -gline-tables-only -DQL_FUZZING=1)
set(QL_FUZZ_LINK_FLAGS -fsanitize=address,undefined)
set(QL_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

# The public headers: what a user's program includes (GL/gl.h, ql/windows.h
# and what they include), installed with the libraries; C11 and C++ alike.
set(QL_PUBLIC_HEADER_ROOT ${PROJECT_SOURCE_DIR}/platform/include)
set(QL_PUBLIC_HEADER_GLOBS ${QL_PUBLIC_HEADER_ROOT}/GL/*.h ${QL_PUBLIC_HEADER_ROOT}/ql/*.h)

function(ql_code_options target)
  target_compile_options(${target} PRIVATE ${QL_WARNINGS} ${QL_FP_FLAGS})
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/platform/include)
  if(QL_SANITIZE)
    target_compile_options(${target} PRIVATE ${QL_SAN_FLAGS})
    target_link_options(${target} PRIVATE ${QL_SAN_FLAGS} -Wl,-z,pack-relative-relocs)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
  if(QL_TSAN)
    target_compile_options(${target} PRIVATE ${QL_TSAN_FLAGS})
    target_link_options(${target} PRIVATE ${QL_TSAN_FLAGS})
  endif()
  if(QL_FUZZ)
    target_compile_options(${target} PRIVATE ${QL_FUZZ_CODE_FLAGS})
    target_link_options(${target} PRIVATE ${QL_FUZZ_LINK_FLAGS})
  endif()
endfunction()

# ql_add_image(<name> VERSION_SCRIPT <file> SOURCES ... [LIBS ...])
# A shared library of ours, exported through its own version script.
function(ql_add_image name)
  cmake_parse_arguments(A "" "VERSION_SCRIPT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  ql_code_options(${name})
  if(A_VERSION_SCRIPT)
    target_link_options(${name} PRIVATE "-Wl,--version-script=${A_VERSION_SCRIPT}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${A_VERSION_SCRIPT})
  endif()
  # In the fuzzing build the sanitizer runtime and libFuzzer live in the fuzz
  # program, which the images resolve against when they are loaded.
  if(NOT QL_FUZZ)
    target_link_options(${name} PRIVATE "-Wl,--no-undefined")
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

# ql_add_test_program(<name> SOURCES ... [LIBS ...] [FILTER <gtest filter>])
# One GoogleTest program; every test case (or every one the filter names)
# becomes a ctest entry of its own.
function(ql_add_test_program name)
  cmake_parse_arguments(A "" "FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  ql_code_options(${name})
  target_link_libraries(${name} PRIVATE qltest_support ${A_LIBS} GTest::gtest GTest::gmock)
  set(filter)
  if(A_FILTER)
    set(filter TEST_FILTER ${A_FILTER})
  endif()
  # A sanitizer build runs a road case several times slower (the accumulation
  # demo's two runs take about 25 s under ASan on an idle machine).
  set(timeout 120)
  if(QL_SANITIZE OR QL_TSAN)
    set(timeout 300)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES TIMEOUT ${timeout})
endfunction()

# ql_add_tool(<program> LIBRARY <name> SOURCES ... MAIN <file> [LIBS ...])
# A tool a user runs: its body a static library the tests call, its program
# the main around it.
function(ql_add_tool program)
  cmake_parse_arguments(A "" "LIBRARY;MAIN" "SOURCES;LIBS" ${ARGN})
  add_library(${A_LIBRARY} STATIC ${A_SOURCES})
  ql_code_options(${A_LIBRARY})
  target_include_directories(${A_LIBRARY} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_LIBRARY} PUBLIC ${A_LIBS} qlplatform)
  add_executable(${program} ${A_MAIN})
  ql_code_options(${program})
  target_link_libraries(${program} PRIVATE ${A_LIBRARY})
endfunction()
