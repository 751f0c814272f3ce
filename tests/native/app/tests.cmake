keyvane_add_test(NAME commands_test SOURCES app/commands_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME invoke_test SOURCES app/invoke_test.cpp LIBS keyvane_core LABELS integration)
target_compile_definitions(invoke_test PRIVATE KEYVANE_INVOKE_PATH="$<TARGET_FILE:keyvane-invoke>"
                           KEYVANE_FAKE_TAILSCALE="$<TARGET_FILE:keyvane_fake_tailscale>"
                           KEYVANE_FAULT_INJECT="$<TARGET_FILE:keyvane_fault_inject>")
add_dependencies(invoke_test keyvane-invoke keyvane_fake_tailscale keyvane_fault_inject)
keyvane_add_test(NAME failure_codes_test SOURCES app/failure_codes_test.cpp LIBS keyvane_core)
target_compile_definitions(failure_codes_test PRIVATE
                           KEYVANE_PAGE_FAILURE_CODES="${PROJECT_SOURCE_DIR}/ui/src/failure-codes.json")
