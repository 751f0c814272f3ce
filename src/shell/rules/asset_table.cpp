/*
 * Finds page files by binary search in an array the caller owns. build checks the order that the
 * search depends on, then keeps a pointer to /index.html, so lookup has an answer for every path.
 */
#include "shell/rules/asset_table.hpp"

#include <algorithm>

namespace keyvane::shell {

std::expected<AssetTable, std::string> AssetTable::build(std::span<const EmbeddedAsset> entries) {
  const bool sorted = std::is_sorted(entries.begin(), entries.end(),
                                     [](const auto& a, const auto& b) { return a.path < b.path; });
  if (!sorted) return std::unexpected("the asset table is not sorted by path");
  AssetTable table(entries, nullptr);
  table.index_ = table.find("/index.html");
  if (!table.index_) return std::unexpected("the asset table has no /index.html");
  return table;
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound stops at the first path not less than the wanted one, which may be a different,
  // later path.
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

const EmbeddedAsset& AssetTable::lookup(std::string_view path) const {
  const EmbeddedAsset* found = find(path);
  return found ? *found : *index_;
}

}  // namespace keyvane::shell
