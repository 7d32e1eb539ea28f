# External libraries, all from Debian packages (see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  filesystem system thread program_options locale date_time regex iostreams timer)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# The scanner modules run in Debian's Python 3.11 (libpython3.11 and its
# standard library under /usr, python3-mutagen beside it). A Python that comes
# first on PATH (pyenv, a virtual environment) must not be picked instead: its
# library would be linked while the modules expect Debian's packages.
set(ZARN_PYTHON3_EXECUTABLE /usr/bin/python3.11 CACHE FILEPATH
  "The Python 3.11 whose libpython the scanner embeds")
set(Python3_EXECUTABLE ${ZARN_PYTHON3_EXECUTABLE})
get_filename_component(_zarn_python_bin ${ZARN_PYTHON3_EXECUTABLE} DIRECTORY)
get_filename_component(Python3_ROOT_DIR ${_zarn_python_bin} DIRECTORY)
set(Python3_FIND_STRATEGY LOCATION)
set(Python3_FIND_VIRTUALENV STANDARD)
unset(_Python3_EXECUTABLE CACHE)
unset(_Python3_LIBRARY_RELEASE CACHE)
unset(_Python3_INCLUDE_DIR CACHE)
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Embed)
# Where that Python's standard library lives: the embedded interpreter is
# started with it as its home, whatever the environment says.
execute_process(COMMAND ${Python3_EXECUTABLE} -I -c "import sys; print(sys.base_prefix, end='')"
  OUTPUT_VARIABLE ZARN_PYTHON_HOME RESULT_VARIABLE _zarn_python_result)
if(NOT _zarn_python_result EQUAL 0 OR ZARN_PYTHON_HOME STREQUAL "")
  message(FATAL_ERROR "Cannot ask ${Python3_EXECUTABLE} for its installation prefix")
endif()
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)

# SOCI 4.0 as packaged by Debian ships no CMake config with imported targets
# for every component, so it is found by hand.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIBRARY NAMES soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIBRARY NAMES soci_sqlite3 REQUIRED)
find_library(FREEIMAGE_LIBRARY NAMES freeimage REQUIRED)
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

add_library(zarn_external INTERFACE)
target_include_directories(zarn_external SYSTEM INTERFACE
  ${SOCI_INCLUDE_DIR} ${SOCI_INCLUDE_DIR}/soci ${FREEIMAGE_INCLUDE_DIR} ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(zarn_external INTERFACE
  Boost::filesystem Boost::system Boost::thread Boost::program_options Boost::locale
  Boost::date_time Boost::regex Boost::iostreams Boost::timer
  SQLite::SQLite3 ${SOCI_SQLITE3_LIBRARY} ${SOCI_CORE_LIBRARY}
  CURL::libcurl LibXml2::LibXml2 OpenSSL::Crypto Python3::Python
  PkgConfig::URIPARSER
  Threads::Threads ${CMAKE_DL_LIBS})
# FFmpeg's and FreeImage's headers only: the program opens their libraries on
# first use (src/LazyLibrary.h). Tests and benchmarks that call them
# themselves link them as usual (ZARN_DIRECT_MEDIA_LIBS).
target_include_directories(zarn_external SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
set(ZARN_DIRECT_MEDIA_LIBS PkgConfig::FFMPEG ${FREEIMAGE_LIBRARY})
target_compile_definitions(zarn_external INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS
  ZARN_PYTHON_HOME="${ZARN_PYTHON_HOME}")
