keyvane_add_test(NAME exit_signals_test SOURCES platform/exit_signals_test.cpp LIBS keyvane_core LABELS integration)
keyvane_add_test(NAME windows_rules_test SOURCES platform/windows_rules_test.cpp LIBS keyvane_core)
