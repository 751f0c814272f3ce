// parse_store_file on any bytes: no crash, hang or sanitizer report; every refusal says where
// ("... at line L column C"); whatever it accepts is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"

namespace {

bool ends_with_position(std::string_view text) {
  const auto at = text.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = text.substr(at + 9);
  const auto digits = [&rest] {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || !rest.starts_with(" column ")) return false;
  rest.remove_prefix(8);
  return digits() && rest.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = keyvane::parse_store_file(text);
  if (!store) {
    if (!ends_with_position(store.error())) std::abort();
    return 0;
  }
  auto written = keyvane::format_store_file(*store);
  if (!written) std::abort();
  auto again = keyvane::parse_store_file(*written);
  if (!again || *again != *store) std::abort();
  return 0;
}
