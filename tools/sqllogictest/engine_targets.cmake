# The engine side of the runner: the session over zoq_engine::Engine (linked into the
# zoq-sqllogictest program in place of src/without_engine.cc), its session tests and one CTest
# test (label `sql`) per tests/sql/**/*.test file. It needs the engine's SQL entry point,
# Engine::sql(text, params).
add_library(zoq-sqllogictest-engine STATIC src/engine_session.cc)
target_link_libraries(zoq-sqllogictest-engine PUBLIC zoq-sqllogictest-core zoq-engine PRIVATE pelk_warnings)

target_link_libraries(zoq-sqllogictest PRIVATE zoq-sqllogictest-engine)

if(PELK_BUILD_TESTS)
  file(GLOB engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/*_test.cc)
  add_executable(zoq-sqllogictest-engine_tests ${engine_tests})
  target_link_libraries(zoq-sqllogictest-engine_tests PRIVATE zoq-sqllogictest-engine pelk_warnings GTest::gtest_main)
  gtest_discover_tests(zoq-sqllogictest-engine_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS zoq-sqllogictest)

  file(GLOB_RECURSE sql_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sql/*.test)
  foreach(test_file ${sql_tests})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests/sql ${test_file})
    add_test(NAME sql/${rel} COMMAND zoq-sqllogictest tests/sql/${rel} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(sql/${rel} PROPERTIES LABELS sql)
  endforeach()
endif()
