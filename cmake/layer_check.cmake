# Fails when a file of src/ includes a header of a layer above its own, or of
# another layer on its own level.  Run on every build: cmake -DSOURCE_DIR=<repo>
# -DSTAMP=<file> -P layer_check.cmake.
#
cmake_minimum_required(VERSION 3.20)

# The layers, bottom to top; "console|log" stand on one level.
set(kLayers "core" "port" "term" "xfer" "console|log" "app")

# The level of a folder, counted from 0 at the bottom; -1 for one outside the layers.
function(level_of folder result)
  set(index 0)
  foreach(entry IN LISTS kLayers)
    string(REPLACE "|" ";" members "${entry}")
    if(folder IN_LIST members)
      set(${result} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*/*.h ${SOURCE_DIR}/src/*/*.cpp)
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "/.*" "" own "${source}")
  level_of(${own} ownLevel)
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
    if(target STREQUAL own)
      continue()
    endif()
    level_of(${target} targetLevel)
    if(targetLevel GREATER_EQUAL ownLevel)
      string(APPEND faults "\n  src/${source}: ${line} (${own} may include only the layers below it)")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that point up or across the layers "
                      "(core, port, term, xfer, console and log, app):${faults}")
endif()
file(WRITE ${STAMP} "")
