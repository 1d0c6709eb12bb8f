# Installs a finished build into a scratch prefix and uses it the way a client
# would: CMake projects that call find_package(morvu) (one in C alone, linked
# by the C compiler, one in C++), and plain compiler command lines that ask
# pkg-config for the flags. Every program is run.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_SOURCE_DIR=... -DVERSION=<major.minor.patch>
#         -DLIBDIR=lib -DINCLUDEDIR=include -DBINDIR=bin -DDOCDIR=share/doc/morvu
#         -DEXPECT_TOOL=ON -DEXPECT_ICONV=ON -DEXPECT_DOCS=OFF
#         -DGENERATOR=Ninja -DMAKE_PROGRAM=... -DCXX_COMPILER=... -DCXX_FLAGS=...
#         -DC_COMPILER=... -DC_FLAGS=...
#         -DEXE_LINKER_FLAGS=... -DCONFIG=... -DREADELF=... [-DPKG_CONFIG=...]
#         -P install_consumer.cmake
#
# The compiler flags of the build are handed on to the client programs, so a
# sanitizer build is checked with sanitized clients (an uninstrumented program
# cannot load an instrumented library).
cmake_minimum_required(VERSION 3.25)

foreach(input BUILD_DIR WORK_DIR CONSUMER_SOURCE_DIR VERSION LIBDIR INCLUDEDIR BINDIR GENERATOR CXX_COMPILER
              C_COMPILER READELF)
  if(NOT ${input})
    message(FATAL_ERROR "install_consumer: ${input} is not set")
  endif()
endforeach()

# Runs a command, fails the test with its output when it fails, and returns
# its standard output in ${output} (pass "-" to discard it).
function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "install_consumer: command failed (${status}):\n  ${command}\n${out}\n${err}")
  endif()
  if(NOT output STREQUAL "-")
    set(${output} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect condition message)
  if(NOT ${condition})
    message(FATAL_ERROR "install_consumer: ${message}")
  endif()
endfunction()

string(REGEX MATCH "^[0-9]+" VERSION_MAJOR "${VERSION}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(exe_linker_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
set(shared_library "libmorvu.so.${VERSION}")

# --- install ------------------------------------------------------------------
foreach(built "${BUILD_DIR}/${shared_library}" "${BUILD_DIR}/libmorvu.a")
  if(NOT EXISTS "${built}")
    message(FATAL_ERROR "install_consumer: ${built} is missing; build the whole project before this test")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
set(config_option)
if(CONFIG)
  set(config_option --config "${CONFIG}")
endif()
run(- "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_option})

set(installed
  "${prefix}/${INCLUDEDIR}/morvu.h"
  "${libdir}/${shared_library}"
  "${libdir}/libmorvu.so.${VERSION_MAJOR}"
  "${libdir}/libmorvu.so"
  "${libdir}/libmorvu.a"
  "${libdir}/cmake/morvu/morvuConfig.cmake"
  "${libdir}/cmake/morvu/morvuConfigVersion.cmake"
  "${libdir}/cmake/morvu/morvuTargets.cmake"
  "${libdir}/pkgconfig/morvu.pc"
  "${prefix}/${INCLUDEDIR}/morvu.hpp"
  "${prefix}/${INCLUDEDIR}/morvu_reader.hpp"
  "${prefix}/${INCLUDEDIR}/morvu_internals.h"
  "${prefix}/${DOCDIR}/LICENSE"
  "${prefix}/${DOCDIR}/examples/feed_reader.c"
  "${prefix}/${DOCDIR}/examples/data/feed.xml")
if(EXPECT_TOOL)
  list(APPEND installed "${prefix}/${BINDIR}/morvu-check")
endif()
if(EXPECT_ICONV)
  list(APPEND installed "${prefix}/${INCLUDEDIR}/morvu_iconv.h" "${libdir}/libmorvu_iconv.a"
       "${libdir}/pkgconfig/morvu_iconv.pc")
endif()
if(EXPECT_DOCS)
  list(APPEND installed "${prefix}/${DOCDIR}/html/index.html")
endif()
foreach(file IN LISTS installed)
  expect("EXISTS;${file}" "not installed: ${file}")
endforeach()

if(EXPECT_TOOL)
  file(GLOB_RECURSE manual "${prefix}/*/morvu-check.1")
  expect("manual" "the manual page of morvu-check is not installed")
  file(STRINGS "${manual}" title LIMIT_COUNT 1)
  expect("title;MATCHES;\"morvu ${VERSION}\"" "the installed manual page is not of version ${VERSION}: ${title}")
endif()

# The installed README and guide link to files beside them: each must be there.
foreach(page README.md docs/guide.md)
  get_filename_component(page_dir "${prefix}/${DOCDIR}/${page}" DIRECTORY)
  file(READ "${prefix}/${DOCDIR}/${page}" text)
  # Brackets would group list items, so the "](" of each link is renamed first.
  string(REPLACE "](" "<link>(" text "${text}")
  string(REGEX MATCHALL "<link>\\([^)# :]+[)#]" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>\\(([^)#]+)[)#]$" "\\1" target "${link}")
    expect("EXISTS;${page_dir}/${target}" "the installed ${page} links to ${target}, which is not installed")
  endforeach()
endforeach()

# --- the shared library's name carries the version ------------------------------
# Clients record the soname, libmorvu.so.<major>: a new minor version replaces
# the file without relinking them, a new major version installs beside it.
run(dynamic "${READELF}" -d "${libdir}/${shared_library}")
expect("dynamic;MATCHES;Library soname: \\[libmorvu\\.so\\.${VERSION_MAJOR}\\]"
       "the soname of ${shared_library} is not libmorvu.so.${VERSION_MAJOR}:\n${dynamic}")
string(FIND "${dynamic}" "${BUILD_DIR}" build_reference)
expect("build_reference;EQUAL;-1" "the installed library still refers to the build tree:\n${dynamic}")
file(REAL_PATH "${libdir}/${shared_library}" real_library)
foreach(link "libmorvu.so.${VERSION_MAJOR}" "libmorvu.so")
  file(REAL_PATH "${libdir}/${link}" target)
  expect("target;STREQUAL;real_library" "${link} leads to ${target}, not to ${shared_library}")
endforeach()

# Checks that a client program records the soname, not the file name.
function(expect_needs_soname program)
  run(program_dynamic "${READELF}" -d "${program}")
  expect("program_dynamic;MATCHES;Shared library: \\[libmorvu\\.so\\.${VERSION_MAJOR}\\]"
         "${program} does not depend on libmorvu.so.${VERSION_MAJOR}:\n${program_dynamic}")
endfunction()

# --- CMake clients -------------------------------------------------------------------
set(make_program_option)
if(MAKE_PROGRAM)
  set(make_program_option "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
set(ctest_config)
if(CONFIG)
  set(ctest_config -C "${CONFIG}")
endif()
# Configures, builds and tests the client project in source_dir; returns its build folder.
function(build_cmake_client output source_dir name)
  set(build "${WORK_DIR}/${name}")
  run(- "${CMAKE_COMMAND}" -S "${source_dir}" -B "${build}" -G "${GENERATOR}"
    ${make_program_option}
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    "-DMORVU_EXPECTED_VERSION=${VERSION}")
  file(STRINGS "${build}/CMakeCache.txt" found_at REGEX "^morvu_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found_at "${found_at}")
  file(REAL_PATH "${found_at}" found_at)
  file(REAL_PATH "${libdir}/cmake/morvu" package_dir)
  expect("found_at;STREQUAL;package_dir" "find_package(morvu) used ${found_at}, not the scratch prefix")
  run(- "${CMAKE_COMMAND}" --build "${build}" ${config_option})
  run(- "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" ${ctest_config} --output-on-failure)
  set(${output} "${build}" PARENT_SCOPE)
endfunction()

# Checks that the client program under build records the soname, not the file name.
function(expect_client_needs_soname build program)
  file(GLOB_RECURSE found "${build}/${program}")
  expect("found" "${program} was not found under ${build}")
  list(GET found 0 found)
  expect_needs_soname("${found}")
endfunction()

# In C alone: CXX is not enabled, so nothing but the C compiler links them.
build_cmake_client(c_build "${CONSUMER_SOURCE_DIR}" cmake-c-consumer)
expect_client_needs_soname("${c_build}" consumer_c_shared)
set(c_clients "shared and static")
if(EXPECT_ICONV)
  set(c_clients "shared, static and with iconv")
endif()
build_cmake_client(cxx_build "${CONSUMER_SOURCE_DIR}/cxx" cmake-cxx-consumer)
expect_client_needs_soname("${cxx_build}" consumer_shared)
message(STATUS "install_consumer: find_package(morvu) clients built and ran: C (${c_clients}), C++ and the layer")

# --- a pkg-config client -------------------------------------------------------------
if(NOT PKG_CONFIG)
  message(STATUS "install_consumer: no pkg-config on this machine; skipped the pkg-config client")
  return()
endif()
# Only the scratch prefix: a morvu.pc elsewhere on the machine must not answer.
set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
run(modversion "${PKG_CONFIG}" --modversion morvu)
string(STRIP "${modversion}" modversion)
expect("modversion;STREQUAL;VERSION" "pkg-config reports version ${modversion}, expected ${VERSION}")
# The paths must lead into the prefix the files were installed to, even though
# it differs from the CMAKE_INSTALL_PREFIX the build was configured with.
foreach(variable libdir includedir)
  run(value "${PKG_CONFIG}" --variable=${variable} morvu)
  string(STRIP "${value}" value)
  if(variable STREQUAL "libdir")
    set(expected_path "${libdir}")
  else()
    set(expected_path "${prefix}/${INCLUDEDIR}")
  endif()
  set(actual_path "${value}-missing")
  if(IS_DIRECTORY "${value}")
    file(REAL_PATH "${value}" actual_path)
  endif()
  file(REAL_PATH "${expected_path}" expected_path)
  expect("actual_path;STREQUAL;expected_path" "morvu.pc gives ${variable}=${value}, not ${expected_path}")
endforeach()
run(pkg_flags "${PKG_CONFIG}" --cflags --libs morvu)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
set(pkg_consumer "${WORK_DIR}/pkg-config-consumer")
run(- "${CXX_COMPILER}" ${cxx_flags} "-DMORVU_EXPECTED_VERSION=\"${VERSION}\""
  "${CONSUMER_SOURCE_DIR}/cxx/consumer.cpp" ${pkg_flags} "-Wl,-rpath,${libdir}" ${exe_linker_flags}
  -o "${pkg_consumer}")
run(pkg_output "${pkg_consumer}")
expect("pkg_output;MATCHES;consumer: ok" "the pkg-config client printed: ${pkg_output}")
expect_needs_soname("${pkg_consumer}")

# C clients, compiled and linked by the C compiler with the same flags: against
# the shared library, and against the static one as `pkg-config --static` gives
# it (with -Bstatic, as the shared library sits beside it); the iconv handler's
# package brings morvu's flags with it.
set(c_clients shared static)
if(EXPECT_ICONV)
  list(APPEND c_clients iconv_shared iconv_static)
endif()
foreach(client IN LISTS c_clients)
  set(package morvu)
  set(source consumer.c)
  if(client MATCHES "^iconv_")
    set(package morvu_iconv)
    set(source consumer_iconv.c)
  endif()
  run(cflags "${PKG_CONFIG}" --cflags ${package})
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  if(client MATCHES "static$")
    run(libs "${PKG_CONFIG}" --static --libs ${package})
    separate_arguments(libs UNIX_COMMAND "${libs}")
    set(libs -Wl,-Bstatic ${libs} -Wl,-Bdynamic)
  else()
    run(libs "${PKG_CONFIG}" --libs ${package})
    separate_arguments(libs UNIX_COMMAND "${libs}")
    list(APPEND libs "-Wl,-rpath,${libdir}")
  endif()
  set(program "${WORK_DIR}/pkg-config-c-${client}")
  run(- "${C_COMPILER}" -std=c99 -Wall -Wextra -pedantic -Werror ${c_flags} ${cflags}
    "-DMORVU_EXPECTED_VERSION=\"${VERSION}\"" "${CONSUMER_SOURCE_DIR}/${source}" ${libs} ${exe_linker_flags}
    -o "${program}")
  run(output "${program}")
  expect("output;MATCHES;consumer: ok" "the pkg-config C client (${client}) printed: ${output}")
  run(program_dynamic "${READELF}" -d "${program}")
  if(client MATCHES "static$")
    if(program_dynamic MATCHES "libmorvu\\.so")
      message(FATAL_ERROR "install_consumer: the pkg-config C client (${client}) depends on the shared library:\n"
                          "${program_dynamic}")
    endif()
  else()
    expect_needs_soname("${program}")
  endif()
endforeach()
run(license "${PKG_CONFIG}" --variable=license morvu)
string(STRIP "${license}" license)
expect("license;STREQUAL;MIT" "morvu.pc gives license=${license}, not MIT")
list(JOIN c_clients ", " c_clients)
message(STATUS "install_consumer: pkg-config clients built and ran: C++, and C (${c_clients})")
