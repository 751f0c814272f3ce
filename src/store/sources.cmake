target_sources(keyvane_core PRIVATE
  store/store.cpp
  store/store_text_reader.cpp
  store/store_text_writer.cpp
  store/store_values.cpp
)
