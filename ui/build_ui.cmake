# Runs the page's Vite build into OUT_DIR with the control-server URL from the CMake cache.
# cmake -DUI_DIR=... -DOUT_DIR=... -DNODE=... -DLOGIN_SERVER_URL=... -DPAGE_PLATFORM=linux|windows
#       -P build_ui.cmake
if(NOT EXISTS "${UI_DIR}/node_modules/vite/bin/vite.js")
  message(FATAL_ERROR
    "${UI_DIR}/node_modules is missing or incomplete: run `npm ci` in ui/ first "
    "(scripts/setup does this), then build again.")
endif()
set(ENV{KEYVANE_LOGIN_SERVER_URL} "${LOGIN_SERVER_URL}")
set(ENV{KEYVANE_UI_OUT_DIR} "${OUT_DIR}")
set(ENV{KEYVANE_PAGE_PLATFORM} "${PAGE_PLATFORM}")
execute_process(
  COMMAND "${NODE}" "${UI_DIR}/node_modules/vite/bin/vite.js" build --logLevel warn
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page build (vite build in ${UI_DIR}) failed: ${result}")
endif()
