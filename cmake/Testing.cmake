# fretes_add_test(NAME name_tests SOURCES ... LIBS ... [GTEST_MAIN] [OWN_SERVER] [TIMEOUT seconds] [TEST_TIME_LIMIT seconds])
# One GoogleTest executable per area, registered with CTest; widget tests run offscreen. The program takes
# the shared main (a QApplication, offscreen unless a platform is chosen) unless it brings its own or asks
# for GoogleTest's (GTEST_MAIN). Each test of the shared main stops the program when it runs past
# TEST_TIME_LIMIT (default 60 s); the program as a whole past TIMEOUT (default 300 s). Both are tripled under
# the sanitizers, which slow the code about that much. OWN_SERVER runs the program inside a PostgreSQL server
# of its own (scripts/with-postgres), also inside an outer one, for tests that stop, freeze, lock or restart
# their server.
function(fretes_add_test)
  cmake_parse_arguments(T "GTEST_MAIN;OWN_SERVER" "NAME;TIMEOUT;TEST_TIME_LIMIT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE fretes_test_main)
  endif()
  if(T_OWN_SERVER)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-postgres $<TARGET_FILE:${T_NAME}> WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_TEST_TIME_LIMIT)
    set(T_TEST_TIME_LIMIT 60)
  endif()
  if(FRETES_ASAN OR FRETES_FUZZ)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    math(EXPR T_TEST_TIME_LIMIT "${T_TEST_TIME_LIMIT} * 3")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FRETES_SOURCE_DIR=${CMAKE_SOURCE_DIR};FRETES_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=0;FRETES_TEST_TIME_LIMIT=${T_TEST_TIME_LIMIT}")
  if(T_OWN_SERVER)
    # Their servers carry the same cluster name, and Debian's cluster tools serialise on it: one at a time,
    # so that one program's restart never meets another's creating or dropping its server.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK fretes_own_postgres_cluster)
  endif()
endfunction()

# fretes_test_on_postgres(name): registers the test program NAME once more as NAME_postgres, its ERP
# database then a throwaway one on the PostgreSQL server of the environment (FRETES_TEST_ENGINE=postgres;
# scripts/test runs the tests inside one). The program fails when no server is reachable. EXCEPT names
# tests (GoogleTest patterns) left to the embedded run alone, each for a reason its caller gives.
function(fretes_test_on_postgres name)
  cmake_parse_arguments(P "" "" "EXCEPT" ${ARGN})
  set(args)
  if(P_EXCEPT)
    list(JOIN P_EXCEPT ":" except)
    set(args "--gtest_filter=-${except}")
  endif()
  add_test(NAME ${name}_postgres COMMAND ${name} ${args} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  set_tests_properties(${name}_postgres PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env};FRETES_TEST_ENGINE=postgres")
endfunction()
