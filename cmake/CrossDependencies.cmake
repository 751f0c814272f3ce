# What a cross build takes from the build machine instead of from the target's own packages.
#
# nlohmann/json is header-only, so the host's headers serve any target. They are reached
# through a folder that holds nothing else: putting the host's /usr/include on the path would
# let its C library headers stand in for the MinGW ones.
find_path(KEYVANE_HOST_NLOHMANN_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KEYVANE_HOST_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found on the build machine (Debian: nlohmann-json3-dev)")
endif()
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK ${KEYVANE_HOST_NLOHMANN_INCLUDE}/nlohmann ${host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
