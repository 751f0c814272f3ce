keyvane_add_test(
  NAME keyvane_store_tests
  SOURCES store/store_file_test.cpp store/store_disk_test.cpp store/store_seen_test.cpp
  LIBS keyvane_core
  LABELS unit
)

# The same commands on a disk that misbehaves: tests/fakes/fault_inject.so is preloaded, and
# each case turns on what it needs through the environment.
keyvane_add_test(
  NAME keyvane_store_fault_tests
  SOURCES store/store_fault_test.cpp
  LIBS keyvane_core
  LABELS unit
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:keyvane_fault_inject>"
)
add_dependencies(keyvane_store_fault_tests keyvane_fault_inject)
