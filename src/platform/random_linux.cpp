/*
 * Fills a buffer from getrandom, looping until it is full or a call fails.
 */
#include <sys/random.h>

#include "platform/random.hpp"
#include "platform/sys_error.hpp"

namespace keyvane {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        retry_eintr([&] { return getrandom(bytes.data() + filled, bytes.size() - filled, 0); });
    if (got < 0) return std::unexpected(sys_error_text(errno));
    // A call may deliver fewer bytes than asked, so the next continues after them.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace keyvane
