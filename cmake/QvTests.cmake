# qv_add_gtests(<target> [TEST_PREFIX <prefix>] [TIMEOUT <seconds>] [LABELS <labels>...])
#
# Registers the GoogleTest cases of <target> with ctest, one test per case, each run on
# Qt's offscreen platform (Windows: its own) with every port variable (QV5713_PORT_1 to _8) pointed at a path
# that does not exist: no test can reach a real serial device unless it points a port at a
# pseudo-terminal of its own. The service record (QV5713_RECORD) is one in the build tree,
# and so is the user's data folder (XDG_DATA_HOME) with the user's own record: no test
# writes or lists the machine's or the user's.
include(GoogleTest)

# A cross-compiled test program lists its cases when ctest runs, under the emulator that
# the test run sets up, not while it is built.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# Qt's offscreen platform is built with FreeType, which Qt for Windows here is not: Windows
# tests run on the windows platform, under wine on the X display test-windows.sh gives them.
if(WIN32)
  set(QV_TEST_QPA_PLATFORM windows)
else()
  set(QV_TEST_QPA_PLATFORM offscreen)
endif()

function(qv_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TIMEOUT" "LABELS")
  set(environment QT_QPA_PLATFORM=${QV_TEST_QPA_PLATFORM}
      QV5713_RECORD=${CMAKE_BINARY_DIR}/test-service-record.sqlite
      XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home)
  foreach(n RANGE 1 8)
    list(APPEND environment QV5713_PORT_${n}=/nonexistent/qv5713-test-port-${n})
  endforeach()
  set(extra)
  if(arg_TIMEOUT)
    list(APPEND extra TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_LABELS)
    list(APPEND extra LABELS ${arg_LABELS})
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${arg_TEST_PREFIX}"
    TEST_LIST ${target}_TESTS
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${extra}
  )
  # The environment is set by a file of its own, read by ctest after the cases have been
  # listed: handed to gtest_discover_tests's PROPERTIES, the list would reach ctest as its
  # first variable alone, followed by the others taken for names of further properties.
  set(environment_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${environment_file}"
       "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_file}")
endfunction()
