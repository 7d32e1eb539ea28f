# The layout table of README.md against the tree and the layer table of
# cmake/ZarnTargets.cmake (run with cmake -DZARN_SOURCE_DIR=<repository> -P):
# each row names the layers of its first column, exactly their folders and
# the files they place by name, only links those layers have, and every file
# or class it names in a folder is there. Made-up rows first check the check.
#
# In a row's folders column, text in backquotes is read as:
#   `src/`              the top of src/
#   `Folder/`           a folder under src/, or, when there is none, a folder
#                       under the last folder so named (`Rows/` after
#                       `Library/Database/`)
#   `Folder/Name`       a file placed by name (FILES of the layer)
#   `Name`, `Name.h`    a file or class in the folder named last before it

cmake_minimum_required(VERSION 3.25)
include(${ZARN_SOURCE_DIR}/cmake/ZarnTargets.cmake)

set(src ${ZARN_SOURCE_DIR}/src)
get_property(layers GLOBAL PROPERTY ZARN_LIBRARIES)

# A markdown cell, its semicolons kept as ":semicolon:" (see _zarn_rows), trimmed.
function(_zarn_cell line index out)
  string(REPLACE "|" ";" cells "${line}")
  list(GET cells ${index} cell)
  string(STRIP "${cell}" cell)
  set(${out} "${cell}" PARENT_SCOPE)
endfunction()

function(_zarn_split_names text separator out)
  string(REPLACE "${separator}" ";" parts "${text}")
  set(names "")
  foreach(part IN LISTS parts)
    string(STRIP "${part}" part)
    if(part)
      list(APPEND names "${part}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The entries of list that are not in removed, in their order.
function(_zarn_without list removed out)
  if(removed)
    list(REMOVE_ITEM list ${removed})
  endif()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

# What a row leaves out of the layer table's entries, then what it names
# that the layer table does not give its libraries.
function(_zarn_difference_problems libraryCell what expected named out)
  set(problems "")
  _zarn_without("${expected}" "${named}" left)
  _zarn_without("${named}" "${expected}" extra)
  foreach(entry IN LISTS left)
    string(APPEND problems "  the row of ${libraryCell} does not name its ${what} `${entry}`\n")
  endforeach()
  foreach(entry IN LISTS extra)
    string(APPEND problems "  the row of ${libraryCell} names `${entry}`, which cmake/ZarnTargets.cmake does not place there\n")
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# The problems of one row of the table, as lines "  …\n".
function(zarn_layout_row_problems line out)
  set(problems "")
  _zarn_cell("${line}" 1 libraryCell)
  _zarn_cell("${line}" 2 folderCell)
  _zarn_cell("${line}" 3 linkCell)
  _zarn_split_names("${libraryCell}" "," libraries)

  set(expectedDirs "")
  set(expectedFiles "")
  foreach(lib IN LISTS libraries)
    if(NOT lib IN_LIST layers)
      string(APPEND problems "  the row of ${libraryCell} names ${lib}, which is no layer of cmake/ZarnTargets.cmake\n")
      continue()
    endif()
    get_property(dirs GLOBAL PROPERTY ZARN_LAYER_DIRS_${lib})
    get_property(files GLOBAL PROPERTY ZARN_LAYER_FILES_${lib})
    list(APPEND expectedDirs ${dirs})
    list(APPEND expectedFiles ${files})
  endforeach()

  string(REGEX MATCHALL "`[^`]+`" quoted "${folderCell}")
  set(namedDirs "")
  set(namedFiles "")
  set(base "")
  set(current "")
  foreach(token IN LISTS quoted)
    string(REGEX REPLACE "^`(.*)`$" "\\1" token "${token}")
    if(token STREQUAL "src/")
      set(base ".")
      set(current ".")
      list(APPEND namedDirs ".")
    elseif(token MATCHES "/$")
      string(REGEX REPLACE "/$" "" folder "${token}")
      if(IS_DIRECTORY "${src}/${folder}")
        set(base "${folder}")
        set(current "${folder}")
      elseif(base AND IS_DIRECTORY "${src}/${base}/${folder}")
        set(current "${base}/${folder}")
      else()
        string(APPEND problems "  the row of ${libraryCell} names `${token}`, which is no folder of src/\n")
        continue()
      endif()
      list(APPEND namedDirs "${current}")
    elseif(token MATCHES "/")
      if(NOT EXISTS "${src}/${token}.h" AND NOT EXISTS "${src}/${token}.cpp")
        string(APPEND problems "  the row of ${libraryCell} names `${token}`, but src/ holds no ${token}.h or .cpp\n")
      endif()
      list(APPEND namedFiles "${token}")
    elseif(NOT current)
      string(APPEND problems "  the row of ${libraryCell} names `${token}` before any folder\n")
    else()
      set(where "${src}/${current}")
      if(current STREQUAL ".")
        set(where "${src}")
      endif()
      if(NOT EXISTS "${where}/${token}" AND NOT EXISTS "${where}/${token}.h" AND NOT EXISTS "${where}/${token}.cpp")
        set(shown "src/${current}/")
        if(current STREQUAL ".")
          set(shown "src/")
        endif()
        string(APPEND problems "  the row of ${libraryCell} names `${token}` in ${shown}, which holds no such file\n")
      endif()
    endif()
  endforeach()

  list(TRANSFORM expectedDirs APPEND "/")
  list(TRANSFORM namedDirs APPEND "/")
  _zarn_difference_problems("${libraryCell}" folder "${expectedDirs}" "${namedDirs}" dirProblems)
  _zarn_difference_problems("${libraryCell}" file "${expectedFiles}" "${namedFiles}" fileProblems)
  string(APPEND problems "${dirProblems}${fileProblems}")

  # Links: one group for all the row's layers, or one group (split at ";") per layer.
  _zarn_split_names("${linkCell}" ":semicolon:" groups)
  list(LENGTH groups groupCount)
  list(LENGTH libraries libraryCount)
  if(groupCount GREATER 1 AND NOT groupCount EQUAL libraryCount)
    string(APPEND problems "  the row of ${libraryCell} gives ${groupCount} groups of links for ${libraryCount} libraries\n")
  elseif(groupCount GREATER 0)
    set(index 0)
    foreach(lib IN LISTS libraries)
      if(groupCount EQUAL 1)
        list(GET groups 0 group)
      else()
        list(GET groups ${index} group)
      endif()
      math(EXPR index "${index} + 1")
      if(NOT lib IN_LIST layers)
        continue()
      endif()
      get_property(deps GLOBAL PROPERTY ZARN_LAYER_DEPS_${lib})
      _zarn_split_names("${group}" "," links)
      foreach(link IN LISTS links)
        if(NOT link IN_LIST deps)
          string(APPEND problems "  the row of ${libraryCell} says ${lib} links ${link}, which cmake/ZarnTargets.cmake does not\n")
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# The rows of the table under "## Layout" in the README text, as a list, with
# their own semicolons written ":semicolon:" so that a row stays one element.
function(_zarn_rows text out)
  string(FIND "${text}" "\n## Layout\n" start)
  if(start EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" ${start} -1 section)
  string(REPLACE ";" ":semicolon:" section "${section}")
  string(REPLACE "[" ":open:" section "${section}")
  string(REPLACE "]" ":close:" section "${section}")
  string(REPLACE "\n" ";" lines "${section}")
  set(rows "")
  set(inTable FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\| library \\| folders \\| links \\|$")
      set(inTable TRUE)
    elseif(inTable AND line MATCHES "^\\|---")
    elseif(inTable AND line MATCHES "^\\|")
      list(APPEND rows "${line}")
    elseif(inTable)
      break()
    endif()
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

# The problems of the whole table: its rows', and every layer in one row.
function(zarn_layout_table_problems text out)
  _zarn_rows("${text}" rows)
  set(problems "")
  set(named "")
  if(NOT rows)
    string(APPEND problems "  no table \"| library | folders | links |\" under \"## Layout\"\n")
  endif()
  foreach(row IN LISTS rows)
    zarn_layout_row_problems("${row}" rowProblems)
    string(APPEND problems "${rowProblems}")
    _zarn_cell("${row}" 1 libraryCell)
    _zarn_split_names("${libraryCell}" "," libraries)
    list(APPEND named ${libraries})
  endforeach()
  _zarn_without("${layers}" "${named}" unnamed)
  foreach(lib IN LISTS unnamed)
    string(APPEND problems "  no row names the layer ${lib}\n")
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

function(expect_row_problems case row)
  string(JOIN "" expected ${ARGN})
  zarn_layout_row_problems("${row}" found)
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${case}:\nexpected:\n${expected}\nfound:\n${found}")
  endif()
endfunction()

expect_row_problems("a row that says what its layer holds"
  "| library_db | `Library/Database/`: sessions `Database`, rows in `Rows/`, `Vfs/`:semicolon: `Library/Schema/` | library_server, sqlite_extensions |")
expect_row_problems("the top of src/ with a file placed by name in another layer's folder"
  "| foundation | top of `src/` (`Log`, `MetadataType.h`), `HTTP/`, `Network/`, `ZarnClient/QueryStringBuilder`, `ZarnClient/QueryStringParser` | |")
expect_row_problems("a file named in a folder that does not hold it (it moved)"
  "| library_ops | `Library/Scanner/`, `Library/ItemOperations/` (`MetadataItemAnalysis.cpp`), `Library/AnalysisPipeline/`, `Library/MediaWizard/`, `Library/Services/` | library_model |"
  "  the row of library_ops names `MetadataItemAnalysis.cpp` in src/Library/ItemOperations/, which holds no such file\n")
expect_row_problems("a folder left out, a folder that is not there, a folder of another layer"
  "| iva, versions | `IVA/`, `Gone/`, `Crypto/` | foundation:semicolon: library_db |"
  "  the row of iva, versions names `Gone/`, which is no folder of src/\n"
  "  the row of iva, versions does not name its folder `Versions/`\n"
  "  the row of iva, versions names `Crypto/`, which cmake/ZarnTargets.cmake does not place there\n")
expect_row_problems("a name before any folder, a library that is no layer, a link the layer lacks"
  "| frontend, backend | `Main.cpp` in `Library/FrontEnd/` | library_db |"
  "  the row of frontend, backend names backend, which is no layer of cmake/ZarnTargets.cmake\n"
  "  the row of frontend, backend names `Main.cpp` before any folder\n"
  "  the row of frontend, backend says frontend links library_db, which cmake/ZarnTargets.cmake does not\n")
expect_row_problems("a file placed by name left out, one that does not exist"
  "| foundation | `src/`, `HTTP/`, `Network/`, `ZarnClient/QueryStringBuilder`, `ZarnClient/Gone` | |"
  "  the row of foundation names `ZarnClient/Gone`, but src/ holds no ZarnClient/Gone.h or .cpp\n"
  "  the row of foundation does not name its file `ZarnClient/QueryStringParser`\n"
  "  the row of foundation names `ZarnClient/Gone`, which cmake/ZarnTargets.cmake does not place there\n")
expect_row_problems("links given per layer, one group too few"
  "| crypto, sqlite_extensions | `Crypto/`, `SQLite-Extensions/` | foundation:semicolon: foundation:semicolon: foundation |"
  "  the row of crypto, sqlite_extensions gives 3 groups of links for 2 libraries\n")

file(READ ${ZARN_SOURCE_DIR}/README.md readme)

# A table without the row of one layer.
_zarn_rows("${readme}" realRows)
list(FILTER realRows EXCLUDE REGEX "^\\| frontend \\|")
string(JOIN "\n" shortTable ${realRows})
zarn_layout_table_problems("\n## Layout\n| library | folders | links |\n|---|---|---|\n${shortTable}\n\n" found)
string(FIND "${found}" "  no row names the layer frontend\n" at)
if(at EQUAL -1)
  message(SEND_ERROR "a table without the row of a layer:\nfound:\n${found}")
endif()

zarn_layout_table_problems("${readme}" found)
if(found)
  string(REPLACE ":semicolon:" ";" found "${found}")
  message(SEND_ERROR "README.md's layout table does not match the tree:\n${found}")
endif()
