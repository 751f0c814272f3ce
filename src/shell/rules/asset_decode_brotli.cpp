// Page files as the GTK window carries them: Brotli-compressed, or stored.
#include <brotli/decode.h>

#include "shell/rules/asset_table.hpp"

namespace keyvane::shell {

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  if (asset.encoding == AssetEncoding::stored) {
    // Stored bytes are copied out as they stand, so the two lengths must agree.
    if (asset.compressed.size() != asset.size) {
      return std::unexpected("could not read " + std::string(asset.path));
    }
    return std::string(asset.compressed.begin(), asset.compressed.end());
  }
  std::string content(asset.size, '\0');
  // Goes in as the room in the buffer and comes out as the bytes written: longer output fails in
  // the decoder, and shorter output is caught by the comparison below.
  std::size_t decoded = asset.size;
  const auto result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(content.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return std::unexpected("could not decompress " + std::string(asset.path));
  }
  return content;
}

}  // namespace keyvane::shell
