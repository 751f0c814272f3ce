target_sources(keyvane_core PRIVATE
  tailscale/action.cpp
  tailscale/jobs.cpp
  tailscale/locate.cpp
  tailscale/runner.cpp
  tailscale/status.cpp
  tailscale/text.cpp
)
# The POSIX side of starting the tool; a Windows build brings its own (CreateProcessW,
# CREATE_NO_WINDOW, the Windows program search).
if(NOT WIN32)
  target_sources(keyvane_core PRIVATE
    platform/env_posix.cpp
    platform/process_posix.cpp
    platform/secret_file_posix.cpp
  )
endif()
