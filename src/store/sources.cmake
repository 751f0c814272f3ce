target_sources(keyvane_core PRIVATE
  store/store.cpp
  store/store_file.cpp
  store/utf8.cpp
)
