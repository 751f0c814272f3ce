// The call reader against the file reader: the same text, standing as the `store` argument of
// a call, gets the same verdict and the same store. Two differences are by design and left
// out: text after the value may continue the call around it, and the call's own object takes
// one of the nesting levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/call.hpp"
#include "store/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = keyvane::parse_store_file(text);
  if (!file && (file.error().starts_with("trailing characters") ||
                file.error().starts_with("recursion limit exceeded"))) {
    return 0;
  }

  auto args = keyvane::parse_call_json("{\"store\":" + std::string(text) + "}");
  if (!args) {
    if (args.error().starts_with("nested more than")) return 0;
    if (file) std::abort();  // the file reader took what the call reader refused
    return 0;
  }
  static constexpr std::string_view kNames[] = {"store"};
  keyvane::AppStore store;
  auto read = keyvane::read_call_args(*args, kNames, [&](std::size_t, keyvane::JsonReader& in) {
    return keyvane::read_store_value(in, store);
  });
  if (file) {
    if (!read || !(*read)[0] || store != *file) std::abort();
    return 0;
  }
  // Refused by both, for the same fault.
  if (read) std::abort();
  if (!file.error().starts_with(read.error() + " at line ")) std::abort();
  return 0;
}
