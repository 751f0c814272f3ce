# The Windows executable's own resources, compiled with the MinGW windres:
#
#   keyvane_add_windows_resources(<target>)
#
# gives <target> the application icon (group 32512: 16, 32 and 128 pixel bitmaps and a 256 pixel
# PNG, drawn from the key artwork at build time), the version information (numbers from
# project(VERSION)) and the application manifest (Common Controls 6, per-monitor DPI awareness,
# asInvoker, UTF-8 code page), and makes it a GUI-subsystem program.
#
# Included from the top-level CMakeLists.txt: a language is enabled at the top of the tree.
enable_language(RC)

set(KEYVANE_COMPANY_NAME brontel)
set(keyvane_resources_dir ${CMAKE_BINARY_DIR}/generated/windows)
set(keyvane_app_icon ${keyvane_resources_dir}/keyvane.ico)

# make_ico draws the icon file: this build's own, or the build machine's in a cross build
# (cmake/host_tools.cmake).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KEYVANE_ICO_GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
  add_executable(make_ico ${PROJECT_SOURCE_DIR}/icons/make_ico.cpp)
  target_link_libraries(make_ico PRIVATE PkgConfig::KEYVANE_ICO_GDK_PIXBUF)
  set(KEYVANE_MAKE_ICO make_ico)
endif()

add_custom_command(
  OUTPUT ${keyvane_app_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${keyvane_resources_dir}
  COMMAND ${KEYVANE_MAKE_ICO} ${keyvane_app_icon}
  DEPENDS ${KEYVANE_MAKE_ICO}
  COMMENT "Drawing the Windows application icon")
add_custom_target(keyvane_app_icon DEPENDS ${keyvane_app_icon})

# A missing fourth number of the project's version is 0.
set(KEYVANE_VERSION_TWEAK 0)
if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
  set(KEYVANE_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/keyvane.rc.in
               ${keyvane_resources_dir}/keyvane.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/keyvane.manifest
               ${keyvane_resources_dir}/keyvane.manifest COPYONLY)

function(keyvane_add_windows_resources target)
  target_sources(${target} PRIVATE ${keyvane_resources_dir}/keyvane.rc)
  # windres reads the icon and the manifest by name; the object is rebuilt when they change.
  set_source_files_properties(${keyvane_resources_dir}/keyvane.rc PROPERTIES
    OBJECT_DEPENDS "${keyvane_app_icon};${keyvane_resources_dir}/keyvane.manifest")
  add_dependencies(${target} keyvane_app_icon)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
