target_sources(keyvane_core PRIVATE
  tailscale/exit_text.cpp
  tailscale/jobs.cpp
  tailscale/join.cpp
  tailscale/locate.cpp
  tailscale/run_tailscale.cpp
  tailscale/runner.cpp
  tailscale/status.cpp
)
