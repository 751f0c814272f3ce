keyvane_add_test(
  NAME keyvane_store_tests
  SOURCES store_file_test.cpp store_disk_test.cpp store_seen_test.cpp
  LIBS keyvane_core
  LABELS unit
)
