# Compiles the public header as every language standard it promises, with each
# compiler given: C99, C11 and C17 (the C test program), C++11 to C++20 (a
# small C++ file), all with -Wall -Wextra -pedantic -Werror.
#
#   cmake -DINCLUDE_DIR=... -DC_SOURCE=... -DCXX_SOURCE=...
#         -DC_COMPILERS=gcc;clang -DCXX_COMPILERS=g++;clang++ -P header_languages.cmake
cmake_minimum_required(VERSION 3.25)

set(failures)
set(checked 0)
function(compile compiler standard source)
  execute_process(
    COMMAND "${compiler}" -std=${standard} -Wall -Wextra -pedantic -Werror -fsyntax-only
            "-I${INCLUDE_DIR}" "${source}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    set(failures "${failures}\n${compiler} -std=${standard} ${source}:\n${output}" PARENT_SCOPE)
  endif()
  math(EXPR count "${checked} + 1")
  set(checked ${count} PARENT_SCOPE)
endfunction()

foreach(compiler IN LISTS C_COMPILERS)
  if(compiler AND NOT compiler MATCHES "NOTFOUND$")
    foreach(standard c99 c11 c17)
      compile("${compiler}" ${standard} "${C_SOURCE}")
    endforeach()
  endif()
endforeach()
foreach(compiler IN LISTS CXX_COMPILERS)
  if(compiler AND NOT compiler MATCHES "NOTFOUND$")
    foreach(standard c++11 c++14 c++17 c++20)
      compile("${compiler}" ${standard} "${CXX_SOURCE}")
    endforeach()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "header_languages: the header does not compile as promised:${failures}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "header_languages: no compiler was given")
endif()
message(STATUS "header_languages: ${checked} compilations clean")
