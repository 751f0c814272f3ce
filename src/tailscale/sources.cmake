target_sources(keyvane_core PRIVATE
)
