# The operating-system seam, chosen here and nowhere else: every other folder builds the same
# sources on every system and reaches the system only through the headers of this folder.
if(WIN32)
  set(keyvane_default_platform win32)
else()
  set(keyvane_default_platform posix)
endif()
set(KEYVANE_PLATFORM ${keyvane_default_platform} CACHE STRING "Operating-system seam: posix or win32")
set_property(CACHE KEYVANE_PLATFORM PROPERTY STRINGS posix win32)

if(KEYVANE_PLATFORM STREQUAL "posix")
  target_sources(keyvane_core PRIVATE
    platform/arguments_posix.cpp
    platform/data_dir_posix.cpp
    platform/env_posix.cpp
    platform/exit_signals_posix.cpp
    platform/handle_io_posix.cpp
    platform/process_posix.cpp
    platform/program_search_posix.cpp
    platform/secret_file_posix.cpp
    platform/sys_error_posix.cpp
  )
elseif(KEYVANE_PLATFORM STREQUAL "win32")
  target_sources(keyvane_core PRIVATE
    platform/arguments_win32.cpp
    platform/data_dir_win32.cpp
    platform/env_win32.cpp
    platform/exit_signals_win32.cpp
    platform/handle_io_win32.cpp
    platform/process_win32.cpp
    platform/program_search_win32.cpp
    platform/secret_file_win32.cpp
    platform/sys_error_win32.cpp
    platform/wide_win32.cpp
  )
  # shell32/ole32: the known folders and the command line; advapi32: the key file's access list.
  target_link_libraries(keyvane_core PUBLIC shell32 ole32 advapi32)
  target_compile_definitions(keyvane_core PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
else()
  message(FATAL_ERROR "KEYVANE_PLATFORM must be posix or win32 (got '${KEYVANE_PLATFORM}')")
endif()

# On every system: what a key file's owner does alike everywhere, and the text rules of a
# Windows start, so that every build tests them.
target_sources(keyvane_core PRIVATE platform/secret_file.cpp platform/windows_rules.cpp)
