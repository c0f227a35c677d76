# vistorra_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [LABELS l...])
# One GoogleTest binary per component. On Linux CTest runs it case by case; in the Windows
# build, where each run starts Wine, CTest runs the whole binary once.
include(GoogleTest)
if(WIN32)
  # GoogleTest built for mingw from Debian's sources of it (libgtest-dev).
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Paths the tests are given must name the checkout from inside Wine, where drive Z: is the
  # whole Unix file system.
  set(VISTORRA_SOURCE_FOR_TESTS "Z:${PROJECT_SOURCE_DIR}")
else()
  find_package(GTest REQUIRED)
  set(VISTORRA_SOURCE_FOR_TESTS "${PROJECT_SOURCE_DIR}")
endif()

function(vistorra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE VISTORRA_TEST_DATA="${VISTORRA_SOURCE_FOR_TESTS}/tests/data")
  if(WIN32)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
    # Discovery passes properties on as separate words, so that of several labels only the
    # first would stay; they are set on the discovered cases by a script of their own instead,
    # which CTest reads after the cases'.
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
    file(WRITE "${labels_script}"
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
  endif()
endfunction()

# vistorra_add_fuzzer(NAME name SOURCES a.cpp LIBS lib... [CORPUS dir...])
# With VISTORRA_FUZZ (clang) it is a libFuzzer binary; otherwise the same entry point is
# linked with a small replay main, and CTest replays the corpus through it on every build.
function(vistorra_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(VISTORRA_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    # The replay main, compiled once for every target.
    if(NOT TARGET vistorra_fuzz_replay)
      add_library(vistorra_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    target_link_libraries(${F_NAME} PRIVATE vistorra_fuzz_replay)
  endif()
  if(F_CORPUS)
    string(REPLACE "${PROJECT_SOURCE_DIR}" "${VISTORRA_SOURCE_FOR_TESTS}" corpus "${F_CORPUS}")
    # libFuzzer given a folder fuzzes into it; -runs=0 only replays what is there.
    if(VISTORRA_FUZZ)
      add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} -runs=0 ${corpus})
    else()
      add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${corpus})
    endif()
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS fuzz-replay)
  endif()
endfunction()
