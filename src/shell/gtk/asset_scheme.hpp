#pragma once
#include <webkit2/webkit2.h>

#include "shell/rules/asset_table.hpp"

namespace keyvane::shell {

// Serves keyvane://localhost/ from `assets` (which must outlive the context) and registers the
// scheme as secure and CORS-enabled, so module scripts and navigator.clipboard work.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace keyvane::shell
