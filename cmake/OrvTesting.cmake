# orv_add_test(<name> LABELS <label>... SOURCES <file>... [LIBS <target>...] [WRAPPER <command>...]
#              [TIMEOUT <s>] [ENVIRONMENT <var=value>...])
# orv_add_test(<name> RUNS <test target> LABELS <label>... [WRAPPER ...] [TIMEOUT <s>] [ENVIRONMENT ...])
#
# One Qt Test executable, registered with CTest under its labels. Widgets run offscreen.
# WRAPPER runs the test under a launcher such as umockdev-wrapper. ENVIRONMENT adds variables to the
# ones every test gets. RUNS registers one more run of a test executable made by an earlier call
# (under its own name and environment) instead of making one.
#
# Limits are sized for a machine several times slower than a quiet developer machine (a busy CI
# runner, a sanitizer build beside other builds): TIMEOUT (seconds, whole executable) defaults to
# 1200, and Qt Test's own per-function watchdog (QTEST_FUNCTION_TIMEOUT, milliseconds; 300 s by
# default) is raised to match, so that neither ends a slow but progressing run.
set(ORV_TEST_FUNCTION_TIMEOUT_MS 1200000)
# The sanitizer run reports leaks; these are other libraries' (see the file).
set(ORV_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)

# The launcher of tests that use the USB test bed (tests/support/UsbTestBed).
find_program(ORV_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)

function(orv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RUNS" "LABELS;SOURCES;LIBS;WRAPPER;ENVIRONMENT;ARGS" ${ARGN})
  if(ARG_RUNS)
    set(executable ${ARG_RUNS})
  else()
    set(executable ${name})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${executable}> ${ARG_ARGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1200)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${ORV_TEST_FUNCTION_TIMEOUT_MS};ASAN_OPTIONS=verify_asan_link_order=0;LSAN_OPTIONS=suppressions=${ORV_LSAN_SUPPRESSIONS};UBSAN_OPTIONS=print_stacktrace=1")
  if(ARG_ENVIRONMENT)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
endfunction()
