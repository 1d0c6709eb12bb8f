# Compiles the code blocks of the documentation, so that they cannot rot:
# blocks fenced as ```c are compiled as C99, blocks fenced as ```cpp as C++17,
# both with -Wall -Wextra -Werror against the headers of include/. Other blocks
# (sh, cmake, ...) are not compiled.
#
# A block is compiled as a translation unit of its own, unless the line before
# its fence (blank lines aside) is an HTML comment, which readers do not see:
#
#   <!-- compile: skip -->                     not compiled
#   <!-- compile: fragment(PARAMETERS) -->     compiled as a fragment
#
# In a fragment, the `#` lines and the `static` definitions (up to the brace
# that closes them) stay at file scope; all other lines become the body of a
# function whose parameters are PARAMETERS, which declare what the fragment
# uses without defining it, such as `fragment(XML_Parser parser)` (empty
# parentheses for none). Braces are counted without regard to strings and
# comments. Errors are reported at the lines of the document.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DDOCUMENTS=README.md;docs/guide.md
#         -DC_COMPILER=... -DCXX_COMPILER=... -P code_blocks.cmake
cmake_minimum_required(VERSION 3.25)

# Lists split at ";" and group at "[...]": both stand in for themselves in C.
string(ASCII 1 kSemicolon)
string(ASCII 2 kOpenBracket)
string(ASCII 3 kCloseBracket)
function(restore_line text out)
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kOpenBracket}" "[" text "${text}")
  string(REPLACE "${kCloseBracket}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends to `source` the line of the document numbered `at`, with a #line
# directive when it does not follow the line appended before (`next_line`).
function(emit_line at text)
  if(NOT at EQUAL next_line)
    string(APPEND source "#line ${at} \"${document_path}\"\n")
  endif()
  restore_line("${text}" restored)
  string(APPEND source "${restored}\n")
  math(EXPR next_line "${at} + 1")
  set(source "${source}" PARENT_SCOPE)
  set(next_line ${next_line} PARENT_SCOPE)
endfunction()

function(count_braces text out)
  string(REGEX MATCHALL "{" opens "${text}")
  string(REGEX MATCHALL "}" closes "${text}")
  list(LENGTH opens open_count)
  list(LENGTH closes close_count)
  math(EXPR difference "${open_count} - ${close_count}")
  set(${out} ${difference} PARENT_SCOPE)
endfunction()

set(failures "")
set(compiled 0)
set(skipped 0)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

foreach(document IN LISTS DOCUMENTS)
  set(document_path "${SOURCE_DIR}/${document}")
  file(READ "${document_path}" content)
  string(REPLACE ";" "${kSemicolon}" content "${content}")
  string(REPLACE "[" "${kOpenBracket}" content "${content}")
  string(REPLACE "]" "${kCloseBracket}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  string(MAKE_C_IDENTIFIER "${document}" document_name)

  set(number 0)
  set(in_block FALSE)
  set(marker "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT in_block)
      if(line MATCHES "^```([a-z+]*)")
        set(in_block TRUE)
        set(language "${CMAKE_MATCH_1}")
        set(block_start ${number})
        set(block_numbers "")
        set(block_lines "")
        set(block_marker "${marker}")
      elseif(line MATCHES "^<!-- compile: (.*) -->$")
        set(marker "${CMAKE_MATCH_1}")
      elseif(NOT line STREQUAL "")
        set(marker "")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^```")
      list(APPEND block_numbers ${number})
      # An empty element would vanish from the list: keep a space instead.
      if(line STREQUAL "")
        set(line " ")
      endif()
      list(APPEND block_lines "${line}")
      continue()
    endif()

    # The block ends here.
    set(in_block FALSE)
    set(marker "")
    if(language STREQUAL "c")
      set(extension c)
      set(compiler "${C_COMPILER}")
      set(standard -std=c99)
    elseif(language STREQUAL "cpp" OR language STREQUAL "c++")
      set(extension cpp)
      set(compiler "${CXX_COMPILER}")
      set(standard -std=c++17)
    else()
      continue()
    endif()
    if(block_marker STREQUAL "skip")
      math(EXPR skipped "${skipped} + 1")
      continue()
    endif()

    set(source "")
    set(next_line 0)
    if(block_marker STREQUAL "")
      set(index 0)
      foreach(text IN LISTS block_lines)
        list(GET block_numbers ${index} line_number)
        emit_line(${line_number} "${text}")
        math(EXPR index "${index} + 1")
      endforeach()
    elseif(block_marker MATCHES "^fragment\\((.*)\\)$")
      set(parameters "${CMAKE_MATCH_1}")
      if(parameters STREQUAL "" AND extension STREQUAL "c")
        set(parameters void)
      endif()
      # Two passes over the lines: file scope first, then the body.
      foreach(pass file_scope body)
        if(pass STREQUAL "body")
          restore_line("${parameters}" restored_parameters)
          string(APPEND source "void compiledFragment(${restored_parameters}) {\n")
          set(next_line 0)
        endif()
        set(depth 0)
        set(in_definition FALSE)
        set(index 0)
        foreach(text IN LISTS block_lines)
          list(GET block_numbers ${index} line_number)
          math(EXPR index "${index} + 1")
          set(at_file_scope FALSE)
          if(in_definition)
            set(at_file_scope TRUE)
          elseif(depth EQUAL 0 AND text MATCHES "^#")
            set(at_file_scope TRUE)
          elseif(depth EQUAL 0 AND text MATCHES "^static ")
            set(at_file_scope TRUE)
            set(in_definition TRUE)
          endif()
          count_braces("${text}" change)
          math(EXPR depth "${depth} + ${change}")
          if(in_definition AND depth EQUAL 0 AND text MATCHES "[}${kSemicolon}] *$")
            set(in_definition FALSE)
          endif()
          if((pass STREQUAL "file_scope" AND at_file_scope) OR (pass STREQUAL "body" AND NOT at_file_scope))
            emit_line(${line_number} "${text}")
          endif()
        endforeach()
      endforeach()
      string(APPEND source "}\n")
    else()
      string(APPEND failures "\n${document}:${block_start}: unknown marker \"${block_marker}\"")
      continue()
    endif()

    set(file "${OUTPUT_DIR}/${document_name}_${block_start}.${extension}")
    file(WRITE "${file}" "${source}")
    execute_process(
      COMMAND "${compiler}" ${standard} -Wall -Wextra -Werror "-I${SOURCE_DIR}/include" -c "${file}" -o "${file}.o"
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    math(EXPR compiled "${compiled} + 1")
    if(NOT status EQUAL 0)
      string(APPEND failures "\n${document}:${block_start}: the ${language} block does not compile (${file}):\n${output}")
    endif()
  endforeach()
  if(in_block)
    string(APPEND failures "\n${document}:${block_start}: the block is not closed")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "code_blocks:${failures}")
endif()
if(compiled EQUAL 0)
  message(FATAL_ERROR "code_blocks: no code block found in ${DOCUMENTS}")
endif()
message(STATUS "code_blocks: ${compiled} blocks compiled, ${skipped} skipped as marked")
