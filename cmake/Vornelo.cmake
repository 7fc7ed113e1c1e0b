# Helpers shared by every module's CMakeLists.txt.

# vornelo_module(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library with its public headers under include/.
function(vornelo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# vornelo_tests(<name> SOURCES <files...> DEPS <targets...>)
# One GoogleTest binary, registered with CTest as one test.
function(vornelo_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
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
