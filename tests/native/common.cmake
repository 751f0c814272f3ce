keyvane_add_test(NAME utf8_test SOURCES utf8_test.cpp LIBS keyvane_core)
