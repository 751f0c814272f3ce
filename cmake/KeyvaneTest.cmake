# keyvane_add_test(NAME name [SERIAL] SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT VAR=VALUE ...])
# One GoogleTest executable registered with CTest; tests are discovered so each case reports
# on its own. SERIAL cases run while no other test does.
include(GoogleTest)
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest's sources; a cross build compiles them for the target.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own warnings are not the project's to mend.
  target_compile_options(gtest PRIVATE -Wno-error)
  target_compile_options(gtest_main PRIVATE -Wno-error)
  # The cases are listed when the tests run, under the emulator, not while building.
  set(keyvane_discovery PRE_TEST)
elseif(BUILD_TESTING)
  # Only the tests need it; a build without them needs no GoogleTest at all.
  find_package(GTest REQUIRED)
  set(keyvane_discovery POST_BUILD)
endif()

# Every test that may start programs of the build requires it; its cleanup test (left_running,
# tests/CMakeLists.txt) then runs after them all.
set(KEYVANE_PROCESSES_FIXTURE keyvane_processes)

function(keyvane_add_test)
  cmake_parse_arguments(T "SERIAL" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main ${T_LIBS})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  # FIXTURES_REQUIRED before ENVIRONMENT: an empty environment is dropped on the way, and the
  # property after it would be read as its value.
  gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" RUN_SERIAL ${serial}
    FIXTURES_REQUIRED ${KEYVANE_PROCESSES_FIXTURE} ENVIRONMENT "${T_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${keyvane_discovery})
endfunction()
