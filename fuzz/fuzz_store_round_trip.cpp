// parse_store_file(format_store_file(s)) == s for stores built from the fuzzer's bytes, texts
// of every byte value included; a store whose texts are all UTF-8 is always written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utf8.hpp"
#include "store/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  bool all_utf8 = true;
  auto text = [&] {
    std::string value = input.ConsumeRandomLengthString(64);
    all_utf8 = all_utf8 && keyvane::is_valid_utf8(value);
    return value;
  };
  keyvane::AppStore store;
  const int groups = input.ConsumeIntegralInRange(0, 6);
  for (int g = 0; g < groups; ++g) {
    keyvane::KeyGroup group{text(), text(), {}};
    const int keys = input.ConsumeIntegralInRange(0, 6);
    for (int k = 0; k < keys; ++k) group.keys.push_back({text(), text(), text()});
    store.groups.push_back(std::move(group));
  }
  auto written = keyvane::format_store_file(store);
  if (written.has_value() != all_utf8) std::abort();
  if (!written) return 0;
  auto read = keyvane::parse_store_file(*written);
  if (!read || *read != store) std::abort();
  auto again = keyvane::format_store_file(*read);
  if (!again || *again != *written) std::abort();
  return 0;
}
