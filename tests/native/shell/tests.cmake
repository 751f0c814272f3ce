if(KEYVANE_BUILD_SHELL)
  keyvane_add_test(NAME shell_rules_test
                   SOURCES shell/rules/shell_rules_test.cpp
                   LIBS keyvane_shell_rules keyvane_page PkgConfig::BROTLI LABELS unit)
  if(KEYVANE_PLATFORM STREQUAL "linux")
    # The GTK window's start-up environment; nothing of it opens a display.
    keyvane_add_test(NAME environment_test SOURCES shell/gtk/environment_test.cpp
                     LIBS keyvane_shell)
  endif()
endif()
