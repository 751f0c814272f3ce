#pragma once
// Bytes from the system's cryptographic random source.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace keyvane {

// Fills all of `bytes`. The error is the system error text.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes);

}  // namespace keyvane
