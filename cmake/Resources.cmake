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
      target_compile_definitions(${_t} PRIVATE
        ZARN_LIBRARY_TEMPLATE_TOOL="$<TARGET_FILE:zarn_make_library_template>")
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

# The project's own Python scanner modules (resources/Scanners/<Kind>/) go
# where the program looks for the server's scanner plug-in:
# "Plug-ins/Scanners.bundle/Contents/Resources/<Kind>" among its resources.
# The user's own modules live in "Scanners/<Kind>" of the application-support
# folder and are searched after these.
# Each module is also compiled beside its copy ("__pycache__", checked
# against the source's hash, so a copy with a new time stays valid): the
# program never writes compiled files, and without them every run compiled
# the modules again before its first folder (a third of an unchanged re-scan
# of a small library).
set(ZARN_SCANNER_MODULE_DIR ${ZARN_RESOURCE_DIR}/Plug-ins/Scanners.bundle/Contents/Resources)
set(ZARN_PYC_TAG cpython-${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR})
get_property(_zarn_modules GLOBAL PROPERTY ZARN_SCANNER_MODULES)
set(_zarn_module_outputs)
foreach(_module IN LISTS _zarn_modules)
  file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR}/resources/Scanners ${CMAKE_SOURCE_DIR}/${_module})
  get_filename_component(_kind_dir ${_relative} DIRECTORY)
  get_filename_component(_stem ${_relative} NAME_WE)
  set(_compiled "${ZARN_SCANNER_MODULE_DIR}/${_kind_dir}/__pycache__/${_stem}.${ZARN_PYC_TAG}.pyc")
  add_custom_command(OUTPUT "${ZARN_SCANNER_MODULE_DIR}/${_relative}" "${_compiled}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/${_module}" "${ZARN_SCANNER_MODULE_DIR}/${_relative}"
    COMMAND ${Python3_EXECUTABLE} -I -c
      "import py_compile, sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2], doraise=True, invalidation_mode=py_compile.PycInvalidationMode.CHECKED_HASH)"
      "${ZARN_SCANNER_MODULE_DIR}/${_relative}" "${_compiled}"
    DEPENDS "${CMAKE_SOURCE_DIR}/${_module}"
    VERBATIM)
  list(APPEND _zarn_module_outputs "${ZARN_SCANNER_MODULE_DIR}/${_relative}" "${_compiled}")
endforeach()
add_custom_target(zarn_scanner_modules ALL DEPENDS ${_zarn_module_outputs})
add_dependencies(zarn_resources zarn_scanner_modules)

# The Python-side tests of the modules run them from that copy, with the
# interpreter the program embeds.
get_property(_zarn_python_tests GLOBAL PROPERTY ZARN_PYTHON_TESTS)
foreach(_test IN LISTS _zarn_python_tests)
  get_filename_component(_name ${_test} NAME_WE)
  add_test(NAME python.${_name}
    COMMAND ${Python3_EXECUTABLE} -B -I ${CMAKE_SOURCE_DIR}/${_test}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(python.${_name} PROPERTIES
    ENVIRONMENT "ZARN_SCANNER_MODULE_DIR=${ZARN_SCANNER_MODULE_DIR}")
endforeach()

# An installed program keeps the build folder's layout: the executable and,
# beside it, "Resources" with the library template, the CA bundle and the
# scanner plug-in's modules.
include(GNUInstallDirs)
set(ZARN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zarn-media-scanner CACHE PATH
  "Folder of the installed program, below the install prefix")
if(TARGET zarn_scanner_program)
  install(TARGETS zarn_scanner_program RUNTIME DESTINATION ${ZARN_INSTALL_DIR})
endif()
install(FILES ${ZARN_LIBRARY_TEMPLATE} DESTINATION ${ZARN_INSTALL_DIR}/Resources)
if(EXISTS ${ZARN_RESOURCE_DIR}/cacert.pem)
  install(FILES ${ZARN_RESOURCE_DIR}/cacert.pem DESTINATION ${ZARN_INSTALL_DIR}/Resources)
endif()
foreach(_module IN LISTS _zarn_modules)
  file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR}/resources/Scanners ${CMAKE_SOURCE_DIR}/${_module})
  get_filename_component(_kind_dir ${_relative} DIRECTORY)
  get_filename_component(_stem ${_relative} NAME_WE)
  install(FILES "${CMAKE_SOURCE_DIR}/${_module}"
    DESTINATION "${ZARN_INSTALL_DIR}/Resources/Plug-ins/Scanners.bundle/Contents/Resources/${_kind_dir}")
  install(FILES "${ZARN_SCANNER_MODULE_DIR}/${_kind_dir}/__pycache__/${_stem}.${ZARN_PYC_TAG}.pyc"
    DESTINATION "${ZARN_INSTALL_DIR}/Resources/Plug-ins/Scanners.bundle/Contents/Resources/${_kind_dir}/__pycache__")
endforeach()

# The stand-in of the server's auxiliary transcoder (tools/StandInTranscoder.py)
# goes where the program runs the real one: "Zarn Transcoder" beside the
# executable, which is the build folder for the program, the tests and the
# benchmarks alike.
set(ZARN_STANDIN_TRANSCODER "${CMAKE_BINARY_DIR}/Zarn Transcoder")
add_custom_command(OUTPUT "${ZARN_STANDIN_TRANSCODER}"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/tools/StandInTranscoder.py" "${ZARN_STANDIN_TRANSCODER}"
  COMMAND chmod 0755 "${ZARN_STANDIN_TRANSCODER}"
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/StandInTranscoder.py"
  VERBATIM)
add_custom_target(zarn_standin_transcoder ALL DEPENDS "${ZARN_STANDIN_TRANSCODER}")
add_dependencies(zarn_resources zarn_standin_transcoder)

# What the program reads of the scanner modules' vocabulary (the folders
# never scanned, the reasons for leaving a file out) is written from it into
# a header whenever it changes, so that the two never disagree.
set(ZARN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZARN_SCANNER_VOCABULARY ${CMAKE_SOURCE_DIR}/resources/Scanners/Common/ZarnVocabulary.py)
add_custom_command(OUTPUT ${ZARN_GENERATED_DIR}/ScannerVocabulary.h
  COMMAND ${Python3_EXECUTABLE} -B -I ${CMAKE_SOURCE_DIR}/tools/write-scanner-vocabulary.py
          ${ZARN_SCANNER_VOCABULARY} ${ZARN_GENERATED_DIR}/ScannerVocabulary.h
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/write-scanner-vocabulary.py ${ZARN_SCANNER_VOCABULARY}
  COMMENT "Writing the scanner vocabulary's header"
  VERBATIM)
add_custom_target(zarn_scanner_vocabulary DEPENDS ${ZARN_GENERATED_DIR}/ScannerVocabulary.h)
add_dependencies(zarn_library_ops zarn_scanner_vocabulary)
target_include_directories(zarn_library_ops PUBLIC ${ZARN_GENERATED_DIR})
