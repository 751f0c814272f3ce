#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/unique_handle.hpp"

namespace keyvane {

// Appends to `bytes` until end of file or `limit` bytes, however much more the source would
// give. On a failing read what was read so far stays in `bytes` and the error is the system
// error text.
std::expected<void, std::string> read_all(NativeHandle handle, std::string& bytes,
                                          std::size_t limit);

// Writes all of `bytes`, however many calls that takes. The error is the system error text.
std::expected<void, std::string> write_all(NativeHandle handle, std::string_view bytes);

}  // namespace keyvane
