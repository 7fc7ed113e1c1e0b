# Helpers shared by every module's CMakeLists.txt.

# Unity builds of the test programs (VORNELO_UNITY, which .ci/run turns on): each test program
# compiles its files in batches, so GoogleTest and the headers every test file includes are
# parsed once per batch instead of once per file, which a clean build on a small machine needs.
# Incremental builds keep one translation unit per file (that is what ccache serves best).
option(VORNELO_UNITY "Compile the files of each test program in batches (clean builds)" OFF)
set(VORNELO_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of a unity build")
# Test files that keep a translation unit of their own, because a file-local name of theirs
# (a helper, a fixture, a table row type) is also defined by a file of the same batch.
# Each entry is "program:file", the file as the program's SOURCES name it.
set(VORNELO_UNITY_SKIP
  agent-dispatch-tests:tests/audio_video_test.cpp
  agent-dispatch-tests:tests/basic_clip_test.cpp
  agent-dispatch-tests:tests/helpers_test.cpp
  agent-dispatch-tests:tests/router_test.cpp
  shader-table-tests:tests/formulas_test.cpp
  editor-commands-tests:tests/batch_runs_test.cpp
  editor-commands-tests:tests/bookmarks_test.cpp
  editor-commands-tests:tests/insert_test.cpp
  editor-commands-tests:tests/placement_command_test.cpp
  editor-commands-tests:tests/scene_dispatch_test.cpp
  editor-commands-tests:tests/speed_curve_test.cpp
  editor-protocol-tests:tests/insertion_test.cpp
  media-library-tests:tests/temp_media_test.cpp
  timeline-engine-tests:tests/placement/resolve_test.cpp
  desktop-tests:tests/frame_analysis_commands_test.cpp
  desktop-tests:tests/generation_commands_test.cpp
  desktop-oauth-tests:../tests/oauth_sign_in_test.cpp
)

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
  if(VORNELO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORNELO_UNITY_BATCH_SIZE})
    # A batched file is an included file to the compiler, so its test fixtures in anonymous
    # namespaces draw the warning meant for headers.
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
  endif()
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
