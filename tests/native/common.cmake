keyvane_add_test(NAME json_reader_test SOURCES json_reader_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME utf8_test SOURCES utf8_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME exit_signals_test SOURCES exit_signals_test.cpp LIBS keyvane_core LABELS integration)
