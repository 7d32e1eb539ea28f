# Target helpers. sources.cmake names every file with one call per line:
#   zarn_sources(<lib> <file>...)        a source of library zarn_<lib>
#   zarn_tests(<lib> <file>...)          a GoogleTest file of library zarn_<lib>
#   zarn_server_tests(<lib> <file>...)   tests that use the fixed server port (serialised)
#   zarn_tz_tests(<lib> <file>...)       time tests, run again under non-UTC zones
#   zarn_benchmarks(<file>...)           Google Benchmark sources
#   zarn_program_sources(<file>...)      sources of the executable
#   zarn_tool(<target> <file>...)        a build-time tool: an executable of its own
#   zarn_scanner_modules(<file>...)      Python scanner modules under resources/Scanners/<Kind>/,
#                                        copied among the program's resources (cmake/Resources.cmake)
#   zarn_python_tests(<file>...)         Python unittest files, run with the embedded Python's
#                                        interpreter against the copied scanner modules
# Libraries are one per folder of the layout; each may reach the others, the
# link line groups them so that the order of libraries never matters.

set(ZARN_LIBRARIES foundation crypto http network sqlite_extensions library scanner client codecs
    analysis
    test_support)
set(ZARN_WARNINGS -Wall -Wextra)

function(zarn_sources lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_SOURCES_${lib} ${ARGN})
endfunction()
function(zarn_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_TESTS_${lib} ${ARGN})
endfunction()
function(zarn_server_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_SERVER_TESTS_${lib} ${ARGN})
endfunction()
function(zarn_tz_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_TZ_TESTS_${lib} ${ARGN})
endfunction()
function(zarn_benchmarks)
  set_property(GLOBAL APPEND PROPERTY ZARN_BENCHMARKS ${ARGN})
endfunction()
function(zarn_program_sources)
  set_property(GLOBAL APPEND PROPERTY ZARN_PROGRAM_SOURCES ${ARGN})
endfunction()
function(zarn_scanner_modules)
  set_property(GLOBAL APPEND PROPERTY ZARN_SCANNER_MODULES ${ARGN})
endfunction()
function(zarn_python_tests)
  set_property(GLOBAL APPEND PROPERTY ZARN_PYTHON_TESTS ${ARGN})
endfunction()
function(zarn_tool target)
  set_property(GLOBAL APPEND PROPERTY ZARN_TOOLS ${target})
  set_property(GLOBAL APPEND PROPERTY ZARN_TOOL_SOURCES_${target} ${ARGN})
endfunction()

function(_zarn_test_exe name files)
  add_executable(${name} ${files})
  target_compile_options(${name} PRIVATE ${ZARN_WARNINGS})
  target_link_libraries(${name} PRIVATE zarn_test_support_all zarn_all GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

macro(zarn_finish_targets)
  enable_testing()
  include(GoogleTest)

  set(_zarn_libs)
  foreach(lib ${ZARN_LIBRARIES})
    get_property(_srcs GLOBAL PROPERTY ZARN_SOURCES_${lib})
    if(_srcs)
      add_library(zarn_${lib} STATIC ${_srcs})
      target_include_directories(zarn_${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
      target_link_libraries(zarn_${lib} PUBLIC zarn_external)
      target_compile_options(zarn_${lib} PRIVATE ${ZARN_WARNINGS})
      target_compile_definitions(zarn_${lib} PRIVATE
        ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
      if(NOT lib STREQUAL "test_support")
        list(APPEND _zarn_libs zarn_${lib})
      endif()
    endif()
  endforeach()

  # All project libraries in one link group: libraries of one layer may call
  # each other (the log writer reads preferences, preferences log).
  add_library(zarn_all INTERFACE)
  target_include_directories(zarn_all INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  string(REPLACE ";" "," _zarn_libs_csv "${_zarn_libs}")
  target_link_libraries(zarn_all INTERFACE "$<LINK_GROUP:RESCAN,${_zarn_libs_csv}>" zarn_external)

  add_library(zarn_test_support_all INTERFACE)
  if(TARGET zarn_test_support)
    target_link_libraries(zarn_test_support_all INTERFACE zarn_test_support)
    target_link_libraries(zarn_test_support PUBLIC GTest::gtest zarn_all CURL::libcurl)
  endif()

  get_property(_prog GLOBAL PROPERTY ZARN_PROGRAM_SOURCES)
  if(_prog)
    add_executable(zarn_scanner_program ${_prog})
    set_target_properties(zarn_scanner_program PROPERTIES OUTPUT_NAME "Zarn Media Scanner")
    target_compile_options(zarn_scanner_program PRIVATE ${ZARN_WARNINGS})
    target_link_libraries(zarn_scanner_program PRIVATE zarn_all PkgConfig::JEMALLOC)
  endif()

  get_property(_tools GLOBAL PROPERTY ZARN_TOOLS)
  foreach(tool ${_tools})
    get_property(_srcs GLOBAL PROPERTY ZARN_TOOL_SOURCES_${tool})
    add_executable(${tool} ${_srcs})
    target_compile_options(${tool} PRIVATE ${ZARN_WARNINGS})
    target_link_libraries(${tool} PRIVATE zarn_all)
  endforeach()

  foreach(lib ${ZARN_LIBRARIES})
    get_property(_tests GLOBAL PROPERTY ZARN_TESTS_${lib})
    if(_tests)
      _zarn_test_exe(tests_${lib} "${_tests}")
      gtest_discover_tests(tests_${lib} DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
    get_property(_tests GLOBAL PROPERTY ZARN_SERVER_TESTS_${lib})
    if(_tests)
      _zarn_test_exe(server_tests_${lib} "${_tests}")
      gtest_discover_tests(server_tests_${lib} DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES RESOURCE_LOCK server_port_31900)
    endif()
    get_property(_tests GLOBAL PROPERTY ZARN_TZ_TESTS_${lib})
    if(_tests)
      _zarn_test_exe(tz_tests_${lib} "${_tests}")
      gtest_discover_tests(tz_tests_${lib} DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        TEST_PREFIX "TZ=UTC." PROPERTIES ENVIRONMENT "TZ=UTC")
      gtest_discover_tests(tz_tests_${lib} DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        TEST_PREFIX "TZ=NewYork." PROPERTIES ENVIRONMENT "TZ=America/New_York")
      gtest_discover_tests(tz_tests_${lib} DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        TEST_PREFIX "TZ=LordHowe." PROPERTIES ENVIRONMENT "TZ=Australia/Lord_Howe")
    endif()
  endforeach()

  get_property(_bench GLOBAL PROPERTY ZARN_BENCHMARKS)
  if(_bench)
    add_executable(zarn_benchmarks ${_bench})
    target_compile_options(zarn_benchmarks PRIVATE ${ZARN_WARNINGS})
    target_link_libraries(zarn_benchmarks PRIVATE zarn_test_support_all zarn_all benchmark::benchmark_main)
    target_compile_definitions(zarn_benchmarks PRIVATE
      ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
endmacro()
