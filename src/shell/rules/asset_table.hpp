#pragma once
// The page files the window serves, fixed at build time. No WebKit here, so it is tested on
// its own.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace keyvane::shell {

enum class AssetEncoding { brotli, stored };

// One page file, as the build embedded it: Brotli-compressed where the window has a decoder,
// stored as it is where it has none (Windows).
struct EmbeddedAsset {
  std::string_view path;  // absolute page path, e.g. "/index.html"
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;  // the embedded bytes, in `encoding`
  std::size_t size;                          // bytes after decompression
  AssetEncoding encoding = AssetEncoding::brotli;
};

class AssetTable {
 public:
  // `entries` must be sorted by path, hold "/index.html" and outlive the table.
  static std::expected<AssetTable, std::string> build(std::span<const EmbeddedAsset> entries);

  // The file at exactly `path`, or the start document for "/" and every path the table lacks.
  const EmbeddedAsset& lookup(std::string_view path) const;
  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  AssetTable(std::span<const EmbeddedAsset> entries, const EmbeddedAsset* index)
      : entries_(entries), index_(index) {}
  std::span<const EmbeddedAsset> entries_;
  const EmbeddedAsset* index_;
};

// The file's content as the page build wrote it. A build without a Brotli decoder refuses a
// compressed entry.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace keyvane::shell
