# kvz_library(<name> SOURCES ... [DEPS ...])
#   One static library per area; include paths are rooted at server/ so that
#   every header is included as "area/unit.h".
function(kvz_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/server ${PROJECT_BINARY_DIR}/server)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kvz_test(<name> SOURCES ... [DEPS ...])
#   One GoogleTest executable; every TEST becomes a CTest case.
function(kvz_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/server ${PROJECT_BINARY_DIR}/server)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KVZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KVZ_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/server/tests/fixtures"
    KVZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
