# Compiles header_warnings.c, which includes the public headers, with clang's
# -Weverything -Werror as C (C99, C17) and as C++ (C++11, C++20), so that a
# client's strictest build sees no warning from them. Left out are only the
# warnings that hold for any header of its kind:
#   -Wno-c++98-compat, -Wno-c++98-compat-pedantic: the header promises C++11
#     and later; these report every C++11 feature (scoped enumerations, fixed
#     underlying types, a comma after the last enumerator);
#   -Wno-padded: the records' layout is the ABI, padding included; it says
#     nothing about the header's code.
#
#   cmake -DINCLUDE_DIR=... -DSOURCE=... -DC_COMPILER=clang -DCXX_COMPILER=clang++ -P header_warnings.cmake
cmake_minimum_required(VERSION 3.25)

set(common -Weverything -Werror -Wno-padded -fsyntax-only "-I${INCLUDE_DIR}")
set(failures)
foreach(standard c99 c17 c++11 c++20)
  if(standard MATCHES "^c\\+\\+")
    set(command "${CXX_COMPILER}" -x c++ -std=${standard} -Wno-c++98-compat -Wno-c++98-compat-pedantic)
  else()
    set(command "${C_COMPILER}" -x c -std=${standard})
  endif()
  execute_process(COMMAND ${command} ${common} "${SOURCE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN command " " shown)
    string(APPEND failures "\n${shown}:\n${output}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "header_warnings: the headers warn under -Weverything:${failures}")
endif()
message(STATUS "header_warnings: morvu.h and morvu_iconv.h clean under -Weverything as C99, C17, C++11 and C++20")
