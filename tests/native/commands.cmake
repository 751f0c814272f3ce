keyvane_add_test(NAME commands_test SOURCES commands_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME invoke_test SOURCES invoke_test.cpp LIBS keyvane_core LABELS integration)
target_compile_definitions(invoke_test PRIVATE KEYVANE_INVOKE_PATH="$<TARGET_FILE:keyvane-invoke>")
add_dependencies(invoke_test keyvane-invoke)
