# Target helpers. sources.cmake names every file with one call per line:
#   zarn_sources(<lib> <file>...)        a source of library zarn_<lib>
#   zarn_tests(<lib> <file>...)          a GoogleTest file of library zarn_<lib>
#   zarn_server_tests(<lib> <file>...)   tests that use the fixed server port (serialised)
#   zarn_tz_tests(<lib> <file>...)       time tests, run again under non-UTC zones
#   zarn_debug_mode_tests(<lib> <file>...) plain programs (their own main, exit 0 on success), one
#                                        executable each, built with the standard library's debug
#                                        mode; they may share no container with the normal-mode code
#   zarn_benchmarks(<file>...)           Google Benchmark sources
#   zarn_program_sources(<file>...)      sources of the executable
#   zarn_tool(<target> <file>... LINKS <lib>...)  a build-time tool: an executable of its own
#   zarn_scanner_modules(<file>...)      Python scanner modules under resources/Scanners/<Kind>/,
#                                        copied among the program's resources (cmake/Resources.cmake)
#   zarn_python_tests(<file>...)         Python unittest files, run with the embedded Python's
#                                        interpreter against the copied scanner modules
#
# Libraries are one per layer of the layout and link only the layers below
# them (no link group): a call that runs up the order fails the link, and the
# layering test (tests/LayeringTest.cpp) fails on an include that does. The
# table below is the one statement of the order; the build writes it to
# ${CMAKE_BINARY_DIR}/layers.txt for that test.
#   zarn_layer(<lib> DIRS <folders under src/> [FILES <src/ paths without extension>] DEPS <libs>)
# FILES places single files whose folder belongs to another layer.
function(zarn_layer name)
  cmake_parse_arguments(L "" "" "DIRS;FILES;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZARN_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY ZARN_LAYER_DIRS_${name} ${L_DIRS})
  set_property(GLOBAL PROPERTY ZARN_LAYER_FILES_${name} ${L_FILES})
  set_property(GLOBAL PROPERTY ZARN_LAYER_DEPS_${name} ${L_DEPS})
endfunction()

zarn_layer(foundation DIRS . HTTP Network
  FILES ZarnClient/QueryStringBuilder ZarnClient/QueryStringParser)
zarn_layer(crypto DIRS Crypto DEPS foundation)
zarn_layer(sqlite_extensions DIRS SQLite-Extensions DEPS foundation)
zarn_layer(client DIRS ZarnClient ClientProfile DEPS crypto foundation)
zarn_layer(codecs DIRS Transcoder DEPS client crypto)
zarn_layer(library_server DIRS Library/Server DEPS client)
zarn_layer(library_db DIRS Library/Database Library/Database/Rows Library/Database/Vfs Library/Schema
  DEPS library_server sqlite_extensions)
zarn_layer(iva DIRS IVA DEPS foundation)
zarn_layer(versions DIRS Versions DEPS library_db)
zarn_layer(analysis DIRS Library/Analysis DEPS library_db codecs crypto)
# The library as a model (what it is: records, items, types, media) and its
# operations (what is done to it: the walk, refresh and matching, queries,
# the query language, services). The model reaches an operation only through
# the hook table of its records (Library/Records/LibraryHooks.h).
zarn_layer(library_model
  DIRS Library/Records Library/MetadataItem Library/MetadataTypes Library/Media
  DEPS analysis versions iva)
zarn_layer(library_ops
  DIRS Library/Scanner Library/ItemOperations Library/AnalysisPipeline Library/MediaWizard Library/Services
  DEPS library_model)
zarn_layer(frontend DIRS Library/FrontEnd DEPS library_ops)

set(ZARN_WARNINGS -Wall -Wextra)

# The lists a library's files were named in, as "<kind>|<lib>", so that the
# configure step can refuse a library that no layer names (its files would be
# built into nothing and their tests never run).
function(_zarn_note_listing kind lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_LISTED_LIBRARIES "${kind}|${lib}")
endfunction()
function(zarn_sources lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_SOURCES_${lib} ${ARGN})
  _zarn_note_listing(sources ${lib})
endfunction()
function(zarn_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_TESTS_${lib} ${ARGN})
  _zarn_note_listing(tests ${lib})
endfunction()
function(zarn_server_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_SERVER_TESTS_${lib} ${ARGN})
  _zarn_note_listing(server_tests ${lib})
endfunction()
function(zarn_tz_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_TZ_TESTS_${lib} ${ARGN})
  _zarn_note_listing(tz_tests ${lib})
endfunction()
function(zarn_debug_mode_tests lib)
  set_property(GLOBAL APPEND PROPERTY ZARN_DEBUG_MODE_TESTS_${lib} ${ARGN})
  _zarn_note_listing(debug_mode_tests ${lib})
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
  cmake_parse_arguments(T "" "" "LINKS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZARN_TOOLS ${target})
  set_property(GLOBAL APPEND PROPERTY ZARN_TOOL_SOURCES_${target} ${T_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY ZARN_TOOL_LIBS_${target} ${T_LINKS})
endfunction()

function(_zarn_test_exe name files)
  # Each test executable gets the shared main directly (kept out of
  # zarn_test_support, whose users include the benchmarks with their own main).
  # An optional third argument ON marks the executables whose tests hold the
  # fixed server port; only those deliver notifications to it.
  add_executable(${name} ${files} ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_compile_options(${name} PRIVATE ${ZARN_WARNINGS})
  target_link_libraries(${name} PRIVATE zarn_test_support GTest::gmock ${ZARN_DIRECT_MEDIA_LIBS})
  target_compile_definitions(${name} PRIVATE
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARGV2)
    target_compile_definitions(${name} PRIVATE ZARN_TESTS_HOLD_SERVER_PORT=1)
  endif()
endfunction()

# The layer that holds a file of src/ ("src/IVA/X.cpp"): the layer that places
# the file itself (FILES), else the one that holds its folder (DIRS); empty
# when no layer does.
function(_zarn_layer_of path out)
  string(REGEX REPLACE "^src/" "" rel "${path}")
  string(REGEX REPLACE "\\.[^./]*$" "" stem "${rel}")
  get_filename_component(dir "${rel}" DIRECTORY)
  if(dir STREQUAL "")
    set(dir ".")
  endif()
  get_property(libs GLOBAL PROPERTY ZARN_LIBRARIES)
  set(holder "")
  foreach(lib ${libs})
    get_property(files GLOBAL PROPERTY ZARN_LAYER_FILES_${lib})
    if(stem IN_LIST files)
      set(${out} ${lib} PARENT_SCOPE)
      return()
    endif()
    get_property(dirs GLOBAL PROPERTY ZARN_LAYER_DIRS_${lib})
    if(dir IN_LIST dirs)
      set(holder ${lib})
    endif()
  endforeach()
  set(${out} "${holder}" PARENT_SCOPE)
endfunction()

# sources.cmake merges by union, so a line that one branch moved and another
# kept comes back: a file named twice would be compiled into two libraries (or
# two test programs), and a source under a library other than its layer's
# would put its symbols above or below its headers. Sets out to one line per
# such file (empty when there is none); zarn_finish_targets stops the configure
# step on them (tests/cmake/ListedFilesTest.cmake).
function(zarn_listed_file_problems out)
  # Each list as its property and as sources.cmake writes it.
  get_property(libs GLOBAL PROPERTY ZARN_LIBRARIES)
  get_property(tools GLOBAL PROPERTY ZARN_TOOLS)
  set(lists "")
  foreach(lib ${libs} test_support)
    list(APPEND lists "ZARN_SOURCES_${lib}|zarn_sources(${lib})")
  endforeach()
  foreach(lib ${libs})
    foreach(kind tests server_tests tz_tests debug_mode_tests)
      string(TOUPPER ${kind} KIND)
      list(APPEND lists "ZARN_${KIND}_${lib}|zarn_${kind}(${lib})")
    endforeach()
  endforeach()
  foreach(kind benchmarks program_sources scanner_modules python_tests)
    string(TOUPPER ${kind} KIND)
    list(APPEND lists "ZARN_${KIND}|zarn_${kind}")
  endforeach()
  foreach(tool ${tools})
    list(APPEND lists "ZARN_TOOL_SOURCES_${tool}|zarn_tool(${tool})")
  endforeach()

  set(problems "")
  foreach(entry ${lists})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 property)
    list(GET entry 1 listing)
    get_property(files GLOBAL PROPERTY ${property})
    foreach(file ${files})
      # Keyed by a digest: a module's file name may hold blanks.
      string(MD5 key "${file}")
      if(DEFINED _zarn_listed_${key})
        string(APPEND problems "  ${file} is listed twice in sources.cmake: "
                               "${_zarn_listed_${key}} and ${listing}\n")
      endif()
      set(_zarn_listed_${key} ${listing})
    endforeach()
  endforeach()

  get_property(listings GLOBAL PROPERTY ZARN_LISTED_LIBRARIES)
  list(REMOVE_DUPLICATES listings)
  foreach(listing ${listings})
    string(REPLACE "|" ";" listing "${listing}")
    list(GET listing 0 kind)
    list(GET listing 1 lib)
    if(NOT lib IN_LIST libs AND NOT (kind STREQUAL "sources" AND lib STREQUAL "test_support"))
      string(TOUPPER ${kind} KIND)
      get_property(files GLOBAL PROPERTY ZARN_${KIND}_${lib})
      string(REPLACE ";" " " files "${files}")
      string(APPEND problems "  ${files} listed under zarn_${kind}(${lib}), but no layer of "
                             "cmake/ZarnTargets.cmake is zarn_${lib}\n")
    endif()
  endforeach()

  foreach(lib ${libs})
    get_property(files GLOBAL PROPERTY ZARN_SOURCES_${lib})
    foreach(file ${files})
      if(NOT file MATCHES "^src/")
        continue()
      endif()
      _zarn_layer_of(${file} layer)
      if(layer STREQUAL "")
        string(APPEND problems "  ${file} is listed under zarn_${lib}, but no layer holds its folder\n")
      elseif(NOT layer STREQUAL lib)
        string(APPEND problems "  ${file} is listed under zarn_${lib}, but its layer is zarn_${layer}\n")
      endif()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

macro(zarn_finish_targets)
  zarn_listed_file_problems(_problems)
  if(_problems)
    message(FATAL_ERROR "sources.cmake does not match the layers of cmake/ZarnTargets.cmake:\n${_problems}")
  endif()
  enable_testing()
  include(GoogleTest)
  add_test(NAME cmake.ListedFilesTest
    COMMAND ${CMAKE_COMMAND} -DZARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/tests/cmake/ListedFilesTest.cmake)
  add_test(NAME cmake.ReadmeLayoutTest
    COMMAND ${CMAKE_COMMAND} -DZARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/tests/cmake/ReadmeLayoutTest.cmake)

  get_property(ZARN_LIBRARIES GLOBAL PROPERTY ZARN_LIBRARIES)
  set(_zarn_layers_text "")
  foreach(lib ${ZARN_LIBRARIES})
    get_property(_srcs GLOBAL PROPERTY ZARN_SOURCES_${lib})
    get_property(_deps GLOBAL PROPERTY ZARN_LAYER_DEPS_${lib})
    get_property(_dirs GLOBAL PROPERTY ZARN_LAYER_DIRS_${lib})
    get_property(_files GLOBAL PROPERTY ZARN_LAYER_FILES_${lib})
    string(APPEND _zarn_layers_text "${lib}|${_dirs}|${_files}|${_deps}\n")
    if(_srcs)
      add_library(zarn_${lib} STATIC ${_srcs})
    else()
      add_library(zarn_${lib} INTERFACE)
    endif()
    set(_scope PUBLIC)
    if(NOT _srcs)
      set(_scope INTERFACE)
    endif()
    # Only src/: a file of the program names another by its path under src/,
    # never through the repository root (tests/LayeringTest.cpp).
    target_include_directories(zarn_${lib} ${_scope} ${CMAKE_SOURCE_DIR}/src)
    foreach(dep ${_deps})
      target_link_libraries(zarn_${lib} ${_scope} zarn_${dep})
    endforeach()
    target_link_libraries(zarn_${lib} ${_scope} zarn_external)
    if(_srcs)
      # Position-independent so that the layer can be linked as a shared
      # object (zarn_<lib>_shared below). Without interposition the code is
      # that of the executable: calls inside a library stay direct and
      # inlinable.
      set_target_properties(zarn_${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_compile_options(zarn_${lib} PRIVATE -fno-semantic-interposition)
      target_compile_options(zarn_${lib} PRIVATE ${ZARN_WARNINGS})
      target_compile_definitions(zarn_${lib} PRIVATE
        ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${_zarn_layers_text}")

  # Every layer also links as a shared object against the layers below it
  # alone (-Wl,--no-undefined): a call up the order, or into a layer beside it,
  # is then a link error naming the symbol, not only an include the layering
  # test finds. Built with the program; the test "<lib>.LinksAsSharedObject"
  # builds it again inside the suite. The objects carry no debug information
  # into it (-Wl,--strip-debug): nothing runs it, and copying the debug
  # sections was two thirds of the link's time (the thirteen links take some
  # 11 s on two cores with it, 31 s without).
  foreach(lib ${ZARN_LIBRARIES})
    get_property(_srcs GLOBAL PROPERTY ZARN_SOURCES_${lib})
    if(NOT _srcs)
      continue()
    endif()
    get_property(_deps GLOBAL PROPERTY ZARN_LAYER_DEPS_${lib})
    add_library(zarn_${lib}_shared SHARED $<TARGET_OBJECTS:zarn_${lib}>)
    foreach(dep ${_deps})
      target_link_libraries(zarn_${lib}_shared PRIVATE zarn_${dep})
    endforeach()
    target_link_libraries(zarn_${lib}_shared PRIVATE zarn_external)
    target_link_options(zarn_${lib}_shared PRIVATE -Wl,--no-undefined -Wl,--strip-debug)
    # One build at a time in the build folder: ninja keeps its logs there.
    add_test(NAME ${lib}.LinksAsSharedObject
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target zarn_${lib}_shared)
    set_tests_properties(${lib}.LinksAsSharedObject PROPERTIES RESOURCE_LOCK build_folder)
  endforeach()

  # Test support sits above the whole program: fixtures reach every layer.
  # Tests and benchmarks include their support through the repository root
  # ("tests/support/...").
  get_property(_srcs GLOBAL PROPERTY ZARN_SOURCES_test_support)
  add_library(zarn_test_support STATIC ${_srcs})
  target_include_directories(zarn_test_support PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_compile_options(zarn_test_support PRIVATE ${ZARN_WARNINGS})
  target_compile_definitions(zarn_test_support PRIVATE
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(zarn_test_support PUBLIC GTest::gtest zarn_frontend CURL::libcurl)

  get_property(_prog GLOBAL PROPERTY ZARN_PROGRAM_SOURCES)
  if(_prog)
    add_executable(zarn_scanner_program ${_prog})
    set_target_properties(zarn_scanner_program PROPERTIES OUTPUT_NAME "Zarn Media Scanner")
    target_compile_options(zarn_scanner_program PRIVATE ${ZARN_WARNINGS})
    target_link_libraries(zarn_scanner_program PRIVATE zarn_frontend PkgConfig::JEMALLOC)
  endif()

  get_property(_tools GLOBAL PROPERTY ZARN_TOOLS)
  foreach(tool ${_tools})
    get_property(_srcs GLOBAL PROPERTY ZARN_TOOL_SOURCES_${tool})
    add_executable(${tool} ${_srcs})
    target_compile_options(${tool} PRIVATE ${ZARN_WARNINGS})
    get_property(_libs GLOBAL PROPERTY ZARN_TOOL_LIBS_${tool})
    target_link_libraries(${tool} PRIVATE ${_libs})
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
      _zarn_test_exe(server_tests_${lib} "${_tests}" ON)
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
    get_property(_tests GLOBAL PROPERTY ZARN_DEBUG_MODE_TESTS_${lib})
    foreach(_test ${_tests})
      get_filename_component(_name ${_test} NAME_WE)
      add_executable(${_name} ${_test})
      target_compile_options(${_name} PRIVATE ${ZARN_WARNINGS})
      target_compile_definitions(${_name} PRIVATE _GLIBCXX_DEBUG _GLIBCXX_DEBUG_PEDANTIC)
      target_link_libraries(${_name} PRIVATE zarn_test_support)
      add_test(NAME ${_name} COMMAND ${_name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endforeach()
  endforeach()

  get_property(_bench GLOBAL PROPERTY ZARN_BENCHMARKS)
  if(_bench)
    add_executable(zarn_benchmarks ${_bench})
    target_compile_options(zarn_benchmarks PRIVATE ${ZARN_WARNINGS})
    target_link_libraries(zarn_benchmarks PRIVATE zarn_test_support benchmark::benchmark ${ZARN_DIRECT_MEDIA_LIBS})
    target_compile_definitions(zarn_benchmarks PRIVATE
      ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
endmacro()
