# Test runs of a Windows cross build under Wine. Wine's background services
# inherit the standard streams of the program that happens to start them; begun
# from a test, they would hold CTest's output pipe open and the test would never
# end. So CTest boots the prefix first, detached from any pipe, with a server
# that lives until the run is over.
get_filename_component(wine_dir "${MORVU_WINE}" DIRECTORY)
find_program(MORVU_WINESERVER NAMES wineserver wineserver64 PATHS ${wine_dir} NO_DEFAULT_PATH REQUIRED)
set(script ${PROJECT_BINARY_DIR}/wine-session.sh)
file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [[#!/bin/sh
export WINEPREFIX='@MORVU_WINE_PREFIX@' WINEDEBUG=-all
case $1 in
  start)
    mkdir -p "$WINEPREFIX"
    '@MORVU_WINESERVER@' -p </dev/null >/dev/null 2>&1  # fails harmlessly when one is running
    '@MORVU_WINE@' wineboot -i </dev/null >/dev/null 2>&1 ;;
  stop)
    '@MORVU_WINESERVER@' -k </dev/null >/dev/null 2>&1 || true ;;
esac
exit 0
]])
file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_PRE_TEST \"/bin/sh ${script} start\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"/bin/sh ${script} stop\")\n")
