# External libraries, all from Debian packages (see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  filesystem system thread program_options locale date_time regex iostreams timer)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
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
  PkgConfig::FFMPEG PkgConfig::URIPARSER ${FREEIMAGE_LIBRARY}
  Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(zarn_external INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)
