# The configure step's check of sources.cmake against the layer table, on
# listings made up here (run with cmake -DZARN_SOURCE_DIR=<repository> -P).
# The real table is used: the cases name layers that stay where they are.

cmake_minimum_required(VERSION 3.25)
include(${ZARN_SOURCE_DIR}/cmake/ZarnTargets.cmake)

set(lists ZARN_LISTED_LIBRARIES ZARN_BENCHMARKS ZARN_PROGRAM_SOURCES ZARN_SCANNER_MODULES ZARN_PYTHON_TESTS)
get_property(libs GLOBAL PROPERTY ZARN_LIBRARIES)
foreach(lib ${libs} test_support library_nowhere)
  list(APPEND lists ZARN_SOURCES_${lib} ZARN_TESTS_${lib} ZARN_SERVER_TESTS_${lib} ZARN_TZ_TESTS_${lib}
       ZARN_DEBUG_MODE_TESTS_${lib})
endforeach()

# Compares the problems found in what the case listed with the expected text,
# then forgets the listing for the next case.
function(expect_problems case)
  string(JOIN "" expected ${ARGN})
  zarn_listed_file_problems(found)
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${case}:\nexpected:\n${expected}\nfound:\n${found}")
  endif()
  foreach(list ${lists})
    set_property(GLOBAL PROPERTY ${list} "")
  endforeach()
endfunction()

zarn_sources(iva src/IVA/ImaggaRequestHandler.cpp)
zarn_sources(foundation src/Log.cpp)
zarn_sources(foundation src/ZarnClient/QueryStringBuilder.cpp)
zarn_sources(test_support tests/support/TestSupport.cpp)
zarn_tests(foundation tests/LogTest.cpp)
zarn_scanner_modules("resources/Scanners/Movies/Zarn Movie Scanner.py")
expect_problems("every file once, each source under its layer (a file placed by name under that layer)" "")

zarn_sources(iva src/IVA/ImaggaRequestHandler.cpp)
zarn_sources(library_db src/IVA/ImaggaRequestHandler.cpp)
expect_problems("one source under two libraries"
  "  src/IVA/ImaggaRequestHandler.cpp is listed twice in sources.cmake: zarn_sources(library_db) and zarn_sources(iva)\n"
  "  src/IVA/ImaggaRequestHandler.cpp is listed under zarn_library_db, but its layer is zarn_iva\n")

zarn_tests(foundation tests/ImageProcessorTest.cpp)
zarn_tests(analysis tests/ImageProcessorTest.cpp)
expect_problems("one test in two test programs"
  "  tests/ImageProcessorTest.cpp is listed twice in sources.cmake: zarn_tests(foundation) and zarn_tests(analysis)\n")

zarn_scanner_modules("resources/Scanners/Movies/Zarn Movie Scanner.py")
zarn_scanner_modules("resources/Scanners/Movies/Zarn Movie Scanner.py")
expect_problems("a module whose name holds blanks, listed twice"
  "  resources/Scanners/Movies/Zarn Movie Scanner.py is listed twice in sources.cmake: zarn_scanner_modules and zarn_scanner_modules\n")

zarn_sources(client src/ZarnClient/QueryStringBuilder.cpp)
zarn_sources(iva src/Log.cpp)
expect_problems("sources under a library other than their layer's"
  "  src/ZarnClient/QueryStringBuilder.cpp is listed under zarn_client, but its layer is zarn_foundation\n"
  "  src/Log.cpp is listed under zarn_iva, but its layer is zarn_foundation\n")

zarn_sources(foundation src/Stray/Stray.cpp)
zarn_sources(library_nowhere src/Log.cpp)
zarn_server_tests(library_nowhere tests/LogTest.cpp)
expect_problems("a folder no layer holds, a library no layer names"
  "  src/Log.cpp listed under zarn_sources(library_nowhere), but no layer of cmake/ZarnTargets.cmake is zarn_library_nowhere\n"
  "  tests/LogTest.cpp listed under zarn_server_tests(library_nowhere), but no layer of cmake/ZarnTargets.cmake is zarn_library_nowhere\n"
  "  src/Stray/Stray.cpp is listed under zarn_foundation, but no layer holds its folder\n")
