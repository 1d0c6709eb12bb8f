# Compares what the libraries export with what the headers promise (include/morvu.h and
# include/morvu_internals.h).
#
#   cmake -DHEADERS=<morvu.h;morvu_internals.h> -DSHARED_LIBRARY=<libmorvu.so> -DSTATIC_LIBRARY=<libmorvu.a>
#         -DNM=<nm> -P check_exports.cmake
#
# The shared library must export exactly the functions declared MORVU_API:
# anything more is an internal (often a C++ template instance) that clients
# could start to depend on. The static archive cannot hide its internals, so
# there every strong global must at least live in namespace morvu::detail, where
# it cannot collide with a client's own names nor with the C++ layer's.
cmake_minimum_required(VERSION 3.25)

foreach(input HEADERS SHARED_LIBRARY STATIC_LIBRARY NM)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_exports: ${input} is not set")
  endif()
endforeach()

# --- the declared functions --------------------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/declared_functions.cmake)
morvu_declared_functions("${HEADERS}" declared)
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "check_exports: found no MORVU_API declarations in ${HEADERS}")
endif()

# Reads the defined global symbols of a file as a list of "<type letter> <name>".
function(read_defined_symbols output file)
  execute_process(COMMAND "${NM}" ${ARGN} --defined-only "${file}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_exports: ${NM} failed on ${file}: ${errors}")
  endif()
  # "<address> <type> <name>[@version]"; member headers and blank lines drop out.
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(symbols)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
      list(APPEND symbols "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${output} "${symbols}" PARENT_SCOPE)
endfunction()

set(failures)

# Appends " (<demangled name>)" to a C++ symbol, for readable failures.
find_program(CXXFILT NAMES c++filt llvm-cxxfilt)
function(describe output name)
  set(text "${name}")
  if(CXXFILT AND name MATCHES "_Z")
    execute_process(COMMAND "${CXXFILT}" "${name}" OUTPUT_VARIABLE plain OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(plain AND NOT plain STREQUAL name)
      set(text "${name} (${plain})")
    endif()
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# --- the shared library: exactly the declared functions -----------------------
read_defined_symbols(dynamic_symbols "${SHARED_LIBRARY}" -D)
set(exported)
set(unexpected)
foreach(symbol IN LISTS dynamic_symbols)
  string(REGEX REPLACE "^(.) (.*)$" "\\1" type "${symbol}")
  string(REGEX REPLACE "^(.) (.*)$" "\\2" name "${symbol}")
  list(APPEND exported "${name}")
  list(FIND declared "${name}" index)
  if(index EQUAL -1)
    list(APPEND unexpected "${name}")
  elseif(NOT type STREQUAL "T")
    list(APPEND failures "${name} is exported as '${type}', not as a function in the text section")
  endif()
endforeach()
foreach(name IN LISTS declared)
  list(FIND exported "${name}" index)
  if(index EQUAL -1)
    list(APPEND failures "declared MORVU_API but not exported: ${name}")
  endif()
endforeach()
foreach(name IN LISTS unexpected)
  describe(text "${name}")
  list(APPEND failures "exported but not declared MORVU_API: ${text}")
endforeach()

# --- the static archive: no strong globals outside namespace morvu::detail ----
# Mangled names of namespace morvu::detail: members (_ZN5morvu6detail, const
# members _ZNK5morvu6detail), function-local statics (_ZZ...), their guards
# (_ZGV...), vtables and type information (_ZT...).
# ASan adds an ODR indicator "__odr_asan.<name>" per global.
set(morvu_mangled "^(__odr_asan\\.)?_Z(GV|T[VIS])?Z?NK?5morvu6detail")
read_defined_symbols(archive_symbols "${STATIC_LIBRARY}" -g)
foreach(symbol IN LISTS archive_symbols)
  string(REGEX REPLACE "^(.) (.*)$" "\\1" type "${symbol}")
  string(REGEX REPLACE "^(.) (.*)$" "\\2" name "${symbol}")
  # Weak and unique definitions are merged by the linker, never clash.
  if(type MATCHES "^[WVvwu]$")
    continue()
  endif()
  list(FIND declared "${name}" index)
  if(index EQUAL -1 AND NOT name MATCHES "${morvu_mangled}")
    describe(text "${name}")
    get_filename_component(archive "${STATIC_LIBRARY}" NAME)
    list(APPEND failures "${archive} defines ${text} (type ${type}) outside namespace morvu::detail")
  endif()
endforeach()

if(failures)
  list(REMOVE_DUPLICATES failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "check_exports: ${report}\n"
    "Internal functions belong in namespace morvu::detail with the default hidden visibility; "
    "exported ones need MORVU_API on their declaration in include/morvu.h (the API) or include/morvu_internals.h.")
endif()
list(LENGTH declared declared_count)
message(STATUS "check_exports: ${declared_count} functions declared and exported, nothing else")
