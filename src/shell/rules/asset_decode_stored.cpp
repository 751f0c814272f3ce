// Page files as the Windows window carries them: stored as the page build wrote them, since no
// Brotli decoder is at hand for that build.
#include "shell/rules/asset_table.hpp"

namespace keyvane::shell {

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  if (asset.encoding != AssetEncoding::stored || asset.compressed.size() != asset.size) {
    return std::unexpected("could not read " + std::string(asset.path));
  }
  return std::string(asset.compressed.begin(), asset.compressed.end());
}

}  // namespace keyvane::shell
