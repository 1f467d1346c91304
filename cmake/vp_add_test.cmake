# vp_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value...>]
#             [RESOURCE_LOCK <name>])
# One GoogleTest executable, discovered by CTest. Tests run in a fresh
# temporary working directory so that no test touches the source tree;
# ENVIRONMENT is set for each of its tests. Tests with the same RESOURCE_LOCK
# never run at the same time (a shared server that one of them restarts).
function(vp_add_test)
  if(NOT VP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;RESOURCE_LOCK" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vp::test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE VP_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
  set(properties TIMEOUT 300)
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
