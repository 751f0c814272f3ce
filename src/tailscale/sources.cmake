target_sources(keyvane_core PRIVATE
  tailscale/action.cpp
  tailscale/jobs.cpp
  tailscale/locate.cpp
  tailscale/runner.cpp
  tailscale/status.cpp
  tailscale/text.cpp
)
