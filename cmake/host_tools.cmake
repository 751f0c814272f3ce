# A cross build cannot run the generators it builds for the target, so it builds them again for
# the build machine (tools/host/) and runs those: KEYVANE_MAKE_ICO, KEYVANE_EMBED_ASSETS and
# KEYVANE_MAKE_WINDOW_ICON.
include(ExternalProject)
set(keyvane_host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(keyvane_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/host
  BINARY_DIR ${keyvane_host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  # The sub-build is asked every time, so a changed generator is rebuilt (a no-op otherwise).
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${keyvane_host_tools_dir}/make_ico ${keyvane_host_tools_dir}/embed_assets
                   ${keyvane_host_tools_dir}/make_window_icon)
set(KEYVANE_MAKE_ICO ${keyvane_host_tools_dir}/make_ico)
set(KEYVANE_EMBED_ASSETS ${keyvane_host_tools_dir}/embed_assets)
set(KEYVANE_MAKE_WINDOW_ICON ${keyvane_host_tools_dir}/make_window_icon)
