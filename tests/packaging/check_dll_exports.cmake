# Compares the export table of the Windows DLL with what the headers promise
# (include/morvu.h and include/morvu_internals.h), and checks that it imports
# no DLL of the compiler's runtime (libstdc++, libgcc, winpthread): a client's
# machine has only the system's DLLs.
#
#   cmake -DHEADERS=<morvu.h;morvu_internals.h> -DDLL=<libmorvu.dll> -DOBJDUMP=<objdump> -P check_dll_exports.cmake
#
# The DLL must export exactly the functions declared MORVU_API: one missing
# breaks clients, one more is an internal that clients could start to depend on.
# (On PE, only what carries __declspec(dllexport) is exported once anything
# does, so a stray export means a stray MORVU_API or a lost visibility rule.)
cmake_minimum_required(VERSION 3.25)

foreach(input HEADERS DLL OBJDUMP)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_dll_exports: ${input} is not set")
  endif()
endforeach()

# --- the declared functions --------------------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/declared_functions.cmake)
morvu_declared_functions("${HEADERS}" declared)
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "check_dll_exports: found no MORVU_API declarations in ${HEADERS}")
endif()

# --- the export table: "[Ordinal/Name Pointer] Table" lists "[   n] name" -----
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_dll_exports: ${OBJDUMP} failed on ${DLL}: ${errors}")
endif()
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" table_start)
if(table_start EQUAL -1)
  message(FATAL_ERROR "check_dll_exports: ${DLL} has no export name table")
endif()
string(SUBSTRING "${listing}" ${table_start} -1 table)
string(REGEX MATCHALL "[^\n]*\n" lines "${table}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t\n]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(exported AND line MATCHES "^[ \t]*\n?$")
    break()  # the blank line after the table
  endif()
endforeach()

set(failures)
foreach(name IN LISTS declared)
  if(NOT name IN_LIST exported)
    list(APPEND failures "declared MORVU_API but not exported: ${name}")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST declared)
    list(APPEND failures "exported but not declared MORVU_API: ${name}")
  endif()
endforeach()

# --- the imports: "DLL Name: name" per imported DLL ---------------------------
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  if(dll MATCHES "^lib")
    list(APPEND failures "imports a compiler runtime DLL: ${dll}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "check_dll_exports: ${report}")
endif()
list(LENGTH exported exported_count)
message(STATUS "check_dll_exports: ${declared_count} functions declared, ${exported_count} exported, the same names")
