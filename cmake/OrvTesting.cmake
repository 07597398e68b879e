# orv_add_test(<name> LABELS <label>... SOURCES <file>... [LIBS <target>...] [WRAPPER <command>...] [TIMEOUT <s>])
#
# One Qt Test executable, registered with CTest under its labels. Widgets run offscreen.
# WRAPPER runs the test under a launcher such as umockdev-wrapper.

# The launcher of tests that use the USB test bed (tests/support/UsbTestBed).
find_program(ORV_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)

function(orv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
