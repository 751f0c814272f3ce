keyvane_add_test(NAME tailscale_unit_tests
  SOURCES tailscale/tailscale_exit_text_test.cpp tailscale/tailscale_locate_test.cpp tailscale/tailscale_logic_test.cpp
  LIBS keyvane_core
  LABELS unit)

keyvane_add_test(NAME tailscale_integration_tests
  SOURCES tailscale/tailscale_runner_test.cpp tailscale/tailscale_commands_test.cpp
  LIBS keyvane_core nlohmann_json::nlohmann_json
  LABELS integration)
target_compile_definitions(tailscale_integration_tests PRIVATE
  KEYVANE_FAKE_TAILSCALE="$<TARGET_FILE:keyvane_fake_tailscale>"
  KEYVANE_STATEFUL_TAILSCALE_DIR="$<TARGET_FILE_DIR:keyvane_fake_tailscale_stateful>")
add_dependencies(tailscale_integration_tests keyvane_fake_tailscale keyvane_fake_tailscale_stateful)
