# Checks that the libraries need the C library only, as a C program does: no
# C++ runtime (libstdc++: operator new and delete, guarded statics, exception
# and type information support) and no unwinder (libgcc_s).
#
#   cmake -DSHARED_LIBRARY=<libmorvu.so> -DSTATIC_LIBRARY=<libmorvu.a> -DREADELF=<readelf> -DNM=<nm>
#         -P check_runtime_dependencies.cmake
#
# The shared library may name only the C library among the libraries it
# needs, and each function it takes from outside must carry a version of the C
# library (glibc versions every symbol it exports). The static archive cannot
# record where its symbols come from, so there no symbol it takes from outside
# may belong to the C++ runtime. Sanitizer builds add their own runtime, which
# is the build's choice, not the library's.
cmake_minimum_required(VERSION 3.25)

foreach(input SHARED_LIBRARY STATIC_LIBRARY READELF NM)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_runtime_dependencies: ${input} is not set")
  endif()
endforeach()

function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "check_runtime_dependencies: ${command} failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(c_library "^(libc|libm|libpthread|libdl|librt)\\.so|^ld[-.a-z0-9_]*\\.so")
set(sanitizer_library "^lib(a|ub|t|l|hwa)san\\.so")
set(sanitizer_symbol "^__(asan|ubsan|tsan|lsan|hwasan|sanitizer)_")
# The C++ runtime and the unwinder by name: mangled names (the library's own
# are defined inside it), the ABI's __cxa_ functions (less those that the C
# library provides for atexit), personality routines and the unwinder.
set(cxx_runtime_symbol "^(_Z|__cxa_|__gxx_|__gcc_personality|_Unwind_|__dynamic_cast)")
set(c_library_cxa "^__cxa_(atexit|finalize|thread_atexit_impl)$")
set(failures)

# --- the shared library -----------------------------------------------------------
run(dynamic "${READELF}" -d "${SHARED_LIBRARY}")
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed)
set(sanitized OFF)
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" library "${line}")
  list(APPEND needed "${library}")
  if(library MATCHES "${sanitizer_library}")
    set(sanitized ON)
  elseif(NOT library MATCHES "${c_library}")
    list(APPEND failures "the shared library needs ${library}")
  endif()
endforeach()

# "  n: <value> <size> <type> <bind> <visibility> UND <name>[@<version> (<index>)]"
run(symbols "${READELF}" -W --dyn-syms "${SHARED_LIBRARY}")
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(imports)
set(versioned OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "@GLIBC_")
    set(versioned ON)
  endif()
  if(line MATCHES "^ *[0-9]+: [0-9a-fA-F]+ +[0-9]+ +[A-Z_]+ +([A-Z_]+) +[A-Z_]+ +UND +([^ @]+)(@+([^ ]+))?")
    list(APPEND imports "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_4}")
  endif()
endforeach()
foreach(import IN LISTS imports)
  string(REPLACE " " ";" fields "${import}")
  list(GET fields 0 binding)
  list(GET fields 1 name)
  list(LENGTH fields count)
  set(version "")
  if(count GREATER 2)
    list(GET fields 2 version)
  endif()
  if(name MATCHES "${sanitizer_symbol}")
    continue()
  endif()
  if(version MATCHES "^(GLIBCXX|CXXABI|GCC)_" OR (name MATCHES "${cxx_runtime_symbol}" AND NOT name MATCHES "${c_library_cxa}"))
    list(APPEND failures "the shared library takes ${name} (version '${version}') from the C++ runtime")
  elseif(versioned AND NOT sanitized AND binding STREQUAL "GLOBAL" AND NOT version MATCHES "^GLIBC_")
    # A weak import may be missing at run time; a strong one comes from a library it
    # needs. (A sanitizer's runtime serves the functions it intercepts unversioned.)
    list(APPEND failures "the shared library takes ${name} (version '${version}') from outside the C library")
  endif()
endforeach()

# --- the static archive --------------------------------------------------------------
run(archive "${NM}" -g "${STATIC_LIBRARY}")
string(REGEX MATCHALL "[^\n]+" lines "${archive}")
set(defined)
set(undefined)
foreach(line IN LISTS lines)
  if(line MATCHES "^ +U ([^ ]+)$")
    list(APPEND undefined "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)
foreach(name IN LISTS undefined)
  if(name IN_LIST defined OR name MATCHES "${sanitizer_symbol}" OR name MATCHES "${c_library_cxa}")
    continue()
  endif()
  if(name MATCHES "${cxx_runtime_symbol}")
    list(APPEND failures "the static library takes ${name} from the C++ runtime")
  endif()
endforeach()

if(failures)
  list(REMOVE_DUPLICATES failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "check_runtime_dependencies: ${report}\n"
    "The library is built without exceptions and type information and must call nothing of the "
    "C++ runtime: no operator new or delete, no function-local static with a dynamic initialiser "
    "(its guard), no std:: function that is not inline.")
endif()
list(JOIN needed ", " needed_text)
message(STATUS "check_runtime_dependencies: the shared library needs ${needed_text}; "
               "the libraries take nothing from the C++ runtime")
