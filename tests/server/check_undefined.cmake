# Fails unless every symbol that OBJECT leaves undefined is defined by one of
# LIBRARIES (comma-separated shared libraries), read with the nm tool NM.
# Run as: cmake -DOBJECT=... -DNM=... -DLIBRARIES=a,b -P check_undefined.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var OBJECT NM LIBRARIES)
  if(NOT ${var})
    message(FATAL_ERROR "check_undefined: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../support/symbol_names.cmake)

symbol_names(undefined --format=posix --undefined-only ${OBJECT})

# Provided by the C runtime start files rather than a shared library.
set(defined __dso_handle _GLOBAL_OFFSET_TABLE_)
string(REPLACE "," ";" libraries "${LIBRARIES}")
foreach(library IN LISTS libraries)
  symbol_names(names --format=posix --dynamic --defined-only ${library})
  list(APPEND defined ${names})
endforeach()

set(foreign "")
foreach(name IN LISTS undefined)
  # A sanitizer build's instrumentation calls into the sanitizer's runtime.
  if(name MATCHES "^__(asan|ubsan|tsan|sanitizer)_")
    continue()
  endif()
  if(NOT name IN_LIST defined)
    list(APPEND foreign "${name}")
  endif()
endforeach()

list(LENGTH undefined count)
if(foreign)
  string(REPLACE ";" "\n  " shown "${foreign}")
  message(FATAL_ERROR "${OBJECT} needs symbols from outside the standard libraries:\n  ${shown}")
endif()
message(STATUS "${OBJECT}: all ${count} undefined symbols come from the standard libraries")
