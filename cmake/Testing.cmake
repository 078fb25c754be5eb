# fretes_add_test(NAME name SOURCES ... LIBS ... [GTEST_MAIN])
# GTEST_MAIN links GoogleTest's own main; without it the test brings its main (a QApplication, say).
# One GoogleTest executable per area, registered with CTest. Widget tests run offscreen.
function(fretes_add_test)
  cmake_parse_arguments(T "GTEST_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_GTEST_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FRETES_SOURCE_DIR=${CMAKE_SOURCE_DIR};FRETES_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=0")
endfunction()
