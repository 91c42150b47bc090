# pelk_component(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                [TEST_DEPS <targets...>] [BENCH_DEPS <targets...>])
#
# Declares the library of a component folder: every .cc file under src/ is compiled,
# include/ is the public include root (headers live in include/<name>/), every *_test.cc
# under tests/ becomes part of the component's test program, run by CTest, and every
# bench/<x>_bench.cc becomes the Google Benchmark program <name>_<x>_bench (dashes as
# underscores), which may also reach the component's private headers.
function(pelk_component name)
  cmake_parse_arguments(PC "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${PC_DEPS} PRIVATE pelk_warnings ${PC_PRIVATE_DEPS})
  if(PELK_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} pelk_warnings ${PC_TEST_DEPS} GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        PELK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PELK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
    endif()
  endif()
  if(PELK_BUILD_BENCH)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cc)
    string(REPLACE "-" "_" prefix ${name})
    foreach(src ${benches})
      get_filename_component(bench ${src} NAME_WE)
      add_executable(${prefix}_${bench} ${src})
      target_include_directories(${prefix}_${bench} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${prefix}_${bench} PRIVATE ${name} pelk_warnings ${PC_BENCH_DEPS}
        benchmark::benchmark benchmark::benchmark_main)
    endforeach()
  endif()
endfunction()
