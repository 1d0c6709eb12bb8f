# The functions the public headers declare with MORVU_API, each once, for the
# export checks. A declaration reads "MORVU_API <return type> <name>(" on one
# line; comments and preprocessor lines are ignored.
function(morvu_declared_functions headers output)
  set(declared)
  foreach(header IN LISTS headers)
    file(READ "${header}" text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "#[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "MORVU_API[^;(\n]*\\(" declarations "${text}")
    foreach(declaration IN LISTS declarations)
      string(REGEX REPLACE ".*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "\\1" name "${declaration}")
      list(APPEND declared "${name}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES declared)
  set(${output} "${declared}" PARENT_SCOPE)
endfunction()
