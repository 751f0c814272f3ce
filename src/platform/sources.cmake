# The operating-system seam (KEYVANE_PLATFORM, set in the top-level CMakeLists.txt) picks the
# implementation files here: every other folder builds the same sources on every system and
# reaches the system only through the headers of this folder.
if(KEYVANE_PLATFORM STREQUAL "linux")
  target_sources(keyvane_core PRIVATE
    platform/arguments_linux.cpp
    platform/data_dir_linux.cpp
    platform/env_linux.cpp
    platform/exit_signals_linux.cpp
    platform/handle_io_linux.cpp
    platform/process_linux.cpp
    platform/program_search_linux.cpp
    platform/random_linux.cpp
    platform/secret_file_linux.cpp
    platform/sys_error_linux.cpp
    platform/thread_linux.cpp
    platform/whole_file_linux.cpp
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
    platform/random_win32.cpp
    platform/secret_file_win32.cpp
    platform/sys_error_win32.cpp
    platform/thread_win32.cpp
    platform/wide_win32.cpp
    platform/whole_file_win32.cpp
  )
  # shell32/ole32: the known folders and the command line; advapi32: the key file's access list;
  # bcrypt: the random source.
  target_link_libraries(keyvane_core PUBLIC shell32 ole32 advapi32 bcrypt)
  target_compile_definitions(keyvane_core PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# On every system: what a key file's owner does alike everywhere, and the text rules of a
# Windows start, so that every build tests them.
target_sources(keyvane_core PRIVATE platform/secret_file.cpp platform/windows_rules.cpp)
