# Runs an example program and compares its standard output, followed by a line
# "exit: <status>" and its standard error, with an expected file.
#
#   cmake -DPROGRAM=... -DEXPECTED=... -DARGUMENTS=a;b -DACTUAL_DIR=... [-DEMULATOR=...] -P run_example.cmake
#
# On a mismatch the output is kept as ACTUAL_DIR/actual-<expected file> (in the build tree).
cmake_minimum_required(VERSION 3.25)

# EMULATOR, when set, runs the program of a cross build (Wine, qemu-user).
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGUMENTS}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(actual "${output}exit: ${status}\n${errors}")
file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  get_filename_component(name "${EXPECTED}" NAME)
  file(WRITE "${ACTUAL_DIR}/actual-${name}" "${actual}")
  message(FATAL_ERROR "run_example: the output of ${PROGRAM} ${ARGUMENTS} differs from ${EXPECTED}; "
                      "it was written to ${ACTUAL_DIR}/actual-${name}:\n${actual}")
endif()
message(STATUS "run_example: output as expected")
