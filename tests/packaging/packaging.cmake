# Packaging checks: what the built libraries export, and whether an installed
# morvu can be found and used by a client (CMake package and pkg-config).
# Both read the finished build, so they need the whole project built first.

if(NOT TARGET morvu OR NOT TARGET morvu_static)
  return()
endif()

# A Windows DLL has an export table instead of a dynamic symbol table.
if(WIN32)
  set(MORVU_PACKAGING_OBJDUMP "${CMAKE_OBJDUMP}")
  if(NOT MORVU_PACKAGING_OBJDUMP)
    find_program(MORVU_PACKAGING_OBJDUMP NAMES objdump llvm-objdump)
  endif()
  if(MORVU_PACKAGING_OBJDUMP)
    add_test(NAME packaging.dll_exports
      COMMAND ${CMAKE_COMMAND}
        "-DHEADERS=${PROJECT_SOURCE_DIR}/include/morvu.h$<SEMICOLON>${PROJECT_SOURCE_DIR}/include/morvu_internals.h"
        -DDLL=$<TARGET_FILE:morvu>
        -DOBJDUMP=${MORVU_PACKAGING_OBJDUMP}
        -P ${CMAKE_CURRENT_LIST_DIR}/check_dll_exports.cmake)
    set_tests_properties(packaging.dll_exports PROPERTIES TIMEOUT 60 LABELS packaging)
  endif()
  # The client program against the DLL (imported functions) and against the
  # static library, each run; beside the DLL so that Windows finds it.
  foreach(flavour shared static)
    set(program packaging_consumer_${flavour})
    add_executable(${program} ${CMAKE_CURRENT_LIST_DIR}/consumer/cxx/consumer.cpp)
    target_compile_definitions(${program} PRIVATE MORVU_EXPECTED_VERSION="${PROJECT_VERSION}")
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    add_test(NAME packaging.consumer_${flavour} COMMAND ${program})
    set_tests_properties(packaging.consumer_${flavour} PROPERTIES
      PASS_REGULAR_EXPRESSION "consumer: ok" TIMEOUT 60 LABELS packaging)
  endforeach()
  target_link_libraries(packaging_consumer_shared PRIVATE morvu)
  target_link_libraries(packaging_consumer_static PRIVATE morvu_static)
  return()
endif()

set(MORVU_PACKAGING_NM "${CMAKE_NM}")
if(NOT MORVU_PACKAGING_NM)
  find_program(MORVU_PACKAGING_NM NAMES nm llvm-nm)
endif()
set(MORVU_PACKAGING_READELF "${CMAKE_READELF}")
if(NOT MORVU_PACKAGING_READELF)
  find_program(MORVU_PACKAGING_READELF NAMES readelf llvm-readelf)
endif()

if(MORVU_PACKAGING_NM)
  add_test(NAME packaging.exported_symbols
    COMMAND ${CMAKE_COMMAND}
      "-DHEADERS=${PROJECT_SOURCE_DIR}/include/morvu.h$<SEMICOLON>${PROJECT_SOURCE_DIR}/include/morvu_internals.h"
      -DSHARED_LIBRARY=$<TARGET_FILE:morvu>
      -DSTATIC_LIBRARY=$<TARGET_FILE:morvu_static>
      -DNM=${MORVU_PACKAGING_NM}
      -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
  set_tests_properties(packaging.exported_symbols PROPERTIES TIMEOUT 60 LABELS packaging)
endif()

# ELF only; on Windows packaging.dll_exports checks the DLL's imports instead.
if(MORVU_PACKAGING_NM AND MORVU_PACKAGING_READELF)
  add_test(NAME packaging.runtime_dependencies
    COMMAND ${CMAKE_COMMAND}
      -DSHARED_LIBRARY=$<TARGET_FILE:morvu>
      -DSTATIC_LIBRARY=$<TARGET_FILE:morvu_static>
      -DREADELF=${MORVU_PACKAGING_READELF}
      -DNM=${MORVU_PACKAGING_NM}
      -P ${CMAKE_CURRENT_LIST_DIR}/check_runtime_dependencies.cmake)
  set_tests_properties(packaging.runtime_dependencies PROPERTIES TIMEOUT 60 LABELS packaging)
endif()

if(MORVU_INSTALL AND MORVU_PACKAGING_READELF)
  find_program(MORVU_PACKAGING_PKG_CONFIG NAMES pkg-config pkgconf)
  set(expect_tool OFF)
  if(TARGET morvu-check)
    set(expect_tool ON)
  endif()
  set(expect_iconv OFF)
  if(TARGET morvu_iconv)
    set(expect_iconv ON)
  endif()
  set(expect_docs OFF)
  if(MORVU_BUILD_DOCS AND TARGET docs)
    set(expect_docs ON)
  endif()
  add_test(NAME packaging.install_consumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/packaging-install
      -DCONSUMER_SOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DVERSION=${PROJECT_VERSION}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
      -DBINDIR=${CMAKE_INSTALL_BINDIR}
      -DEXPECT_TOOL=${expect_tool}
      -DEXPECT_ICONV=${expect_iconv}
      -DEXPECT_DOCS=${expect_docs}
      -DGENERATOR=${CMAKE_GENERATOR}
      -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
      -DC_COMPILER=${CMAKE_C_COMPILER}
      "-DC_FLAGS=${CMAKE_C_FLAGS}"
      -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
      "-DEXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
      -DCONFIG=$<CONFIG>
      -DREADELF=${MORVU_PACKAGING_READELF}
      -DPKG_CONFIG=${MORVU_PACKAGING_PKG_CONFIG}
      -P ${CMAKE_CURRENT_LIST_DIR}/install_consumer.cmake)
  set_tests_properties(packaging.install_consumer PROPERTIES TIMEOUT 120 LABELS packaging)
endif()
