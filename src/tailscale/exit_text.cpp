/*
 * Turns an exit code or a signal number into a short readable phrase.
 */
#include "tailscale/exit_text.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace keyvane {

std::string render_exit_code(std::int32_t code) {
  if (code >= 0) return "exit code: " + std::to_string(code);
  char hex[16];
  // The cast keeps the same 32 bits, so -1 becomes 0xffffffff.
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<std::uint32_t>(code));
  return std::string("exit code: ") + hex;
}

std::string render_exit_signal(int signal) {
  std::string text = "signal: " + std::to_string(signal);
  const std::string name = signal_name(signal);
  // Without this check an unnamed signal would end in empty brackets.
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

}  // namespace keyvane
