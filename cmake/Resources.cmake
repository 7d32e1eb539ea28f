# The program's resources live in "Resources" beside the executable (the build
# folder), where the program looks them up at run time.
set(ZARN_RESOURCE_DIR ${CMAKE_BINARY_DIR}/Resources)

# The library database template, built from the schema by our own tool. It is
# rebuilt whenever the schema or the tool (with the SQLite extensions it
# registers) changes.
set(ZARN_LIBRARY_SCHEMA ${CMAKE_SOURCE_DIR}/src/Library/Schema/LibrarySchema.sql)
set(ZARN_LIBRARY_TEMPLATE ${ZARN_RESOURCE_DIR}/com.rizoriv.plugins.library.db)
add_custom_command(OUTPUT ${ZARN_LIBRARY_TEMPLATE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARN_RESOURCE_DIR}
  COMMAND zarn_make_library_template ${ZARN_LIBRARY_SCHEMA} ${ZARN_LIBRARY_TEMPLATE}
  DEPENDS zarn_make_library_template ${ZARN_LIBRARY_SCHEMA}
  COMMENT "Building the library database template"
  VERBATIM)
add_custom_target(zarn_resources ALL DEPENDS ${ZARN_LIBRARY_TEMPLATE})

if(TARGET zarn_scanner_program)
  add_dependencies(zarn_scanner_program zarn_resources)
endif()
# Every test executable finds the resources in place (a test that opens the
# library database installs it from the template); the library tests also run
# the tool on schemas of their own.
foreach(_lib ${ZARN_LIBRARIES})
  foreach(_t tests_${_lib} server_tests_${_lib} tz_tests_${_lib})
    if(TARGET ${_t})
      add_dependencies(${_t} zarn_resources)
      if(_lib STREQUAL "library")
        target_compile_definitions(${_t} PRIVATE
          ZARN_LIBRARY_TEMPLATE_TOOL="$<TARGET_FILE:zarn_make_library_template>")
      endif()
    endif()
  endforeach()
endforeach()
if(TARGET zarn_benchmarks)
  add_dependencies(zarn_benchmarks zarn_resources)
endif()

# The CA bundle the HTTP client checks servers' certificates against
# ("cacert.pem" among the resources), taken from the system's bundle.
set(ZARN_SYSTEM_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt)
if(EXISTS ${ZARN_SYSTEM_CA_BUNDLE})
  configure_file(${ZARN_SYSTEM_CA_BUNDLE} ${ZARN_RESOURCE_DIR}/cacert.pem COPYONLY)
endif()
