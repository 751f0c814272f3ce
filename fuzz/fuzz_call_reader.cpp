// The call reader against the file reader: the same text, standing as the `store` argument of
// a call, gets the same verdict and the same store, whether the call's text was checked
// first (keyvane-invoke) or is read once by the handler (the window). Two differences are by design
// and left out: text after the value may continue the call around it, and the call's own object
// takes one of the nesting levels.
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

  const std::string call = "{\"store\":" + std::string(text) + "}";
  static constexpr std::string_view kNames[] = {"store"};
  auto read_store = [](const keyvane::CallArgs& args, keyvane::AppStore& into) {
    return keyvane::read_call_args(args, kNames, [&](std::size_t, keyvane::JsonReader& in) {
      return keyvane::read_store_value(in, into);
    });
  };
  // The window's road: arguments nobody has checked, read once by the handler. It must take
  // exactly what the checked road takes, and read the same store from it.
  keyvane::AppStore once;
  auto unchecked = read_store(keyvane::CallArgs::from_unchecked({nullptr, call}), once);

  auto args = keyvane::parse_call_json(call);
  if (!args) {
    if (unchecked) std::abort();
    if (args.error().starts_with("nested more than")) return 0;
    if (file) std::abort();  // the file reader took what the call reader refused
    return 0;
  }
  keyvane::AppStore store;
  auto read = read_store(*args, store);
  if (read.has_value() != unchecked.has_value() || (read && store != once)) std::abort();
  if (file) {
    if (!read || !(*read)[0] || store != *file) std::abort();
    return 0;
  }
  // Refused by both, for the same fault.
  if (read) std::abort();
  if (!file.error().starts_with(read.error() + " at line ")) std::abort();
  return 0;
}
