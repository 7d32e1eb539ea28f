# One line per file. New files are added as lines of their own (this file merges by union).
zarn_sources(foundation Log.cpp)
zarn_sources(test_support tests/support/TestSupport.cpp)
zarn_tests(foundation tests/LogTest.cpp)
zarn_program_sources(Library/Main.cpp)
zarn_tool(zarn_make_library_template Library/Schema/MakeLibraryTemplate.cpp)
zarn_tests(library tests/Library/Schema/LibrarySchemaTest.cpp)
