target_sources(keyvane_core PRIVATE
  store/store.cpp
  store/store_file.cpp
  store/utf8.cpp
)
if(WIN32)
  target_sources(keyvane_core PRIVATE platform/data_dir_win32.cpp)
else()
  target_sources(keyvane_core PRIVATE platform/data_dir_posix.cpp)
endif()
