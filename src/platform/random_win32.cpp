/*
 * Fills the span with a single BCryptGenRandom call, so there is no partial count to loop over.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdio>

#include "platform/random.hpp"

namespace keyvane {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Negative NTSTATUS values are errors. They are not GetLastError codes, so the text carries the
  // raw status.
  if (status < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "the system's random source failed (status 0x%08lX)",
                  static_cast<unsigned long>(status));
    return std::unexpected(std::string(text));
  }
  return {};
}

}  // namespace keyvane
