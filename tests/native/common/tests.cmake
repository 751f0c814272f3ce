keyvane_add_test(NAME json_reader_test SOURCES common/json_reader_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME utf8_test SOURCES common/utf8_test.cpp LIBS keyvane_core)
keyvane_add_test(NAME executor_test SOURCES common/executor_test.cpp LIBS keyvane_core)
