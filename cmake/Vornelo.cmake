# Helpers shared by every module's CMakeLists.txt.

# Unity builds (VORNELO_UNITY, which .ci/run and the sanitized builds of scripts/test turn on):
# each module, test program and the probe compile their files in batches, so GoogleTest, the JSON
# layer and the headers every file includes are parsed, and their templates instantiated, once
# per batch instead of once per file. A clean build then needs about half the compile time, which
# a small CI machine needs. They are for builds that give a verdict only: in a large unit GCC
# inlines less (its unit growth limit), so the program and the benchmarks are built one file at
# a time, which is also what ccache serves best.
option(VORNELO_UNITY "Compile the files of each target in batches (clean builds)" OFF)
set(VORNELO_UNITY_BATCH_SIZE 16 CACHE STRING "Files per batch of a unity build")
# Files that keep a translation unit of their own, because a file-local name of theirs (a
# helper, a fixture, a record table) is also defined by another file of the same target.
# Each entry is "target:file", the file as the target's SOURCES name it. None is listed today:
# a clash is better settled by renaming at its source or by one definition in the module's
# (test) support header.
set(VORNELO_UNITY_SKIP)

# Batches the files of one target when VORNELO_UNITY is on, keeping the listed files apart.
function(vornelo_unity name)
  if(NOT VORNELO_UNITY)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORNELO_UNITY_BATCH_SIZE})
  # A batched file is an included file to the compiler, so its test fixtures and helpers in
  # anonymous namespaces draw the warning meant for headers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(entry IN LISTS VORNELO_UNITY_SKIP)
    string(FIND "${entry}" "${name}:" at)
    if(at EQUAL 0)
      string(LENGTH "${name}:" skip)
      string(SUBSTRING "${entry}" ${skip} -1 file)
      set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vornelo_module(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library with its public headers under include/.
function(vornelo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  vornelo_unity(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# vornelo_tests(<name> SOURCES <files...> DEPS <targets...>)
# One GoogleTest binary, registered with CTest as one test.
function(vornelo_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vornelo_unity(${name})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# Tests that draw run Mesa's software renderer (also on a machine with a hardware GPU), with
# its shader cache in the build directory so later runs skip the machine-code compiles.
function(vornelo_gpu_test_env test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
    "LIBGL_ALWAYS_SOFTWARE=1;MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa-shader-cache")
endfunction()
