#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace keyvane {

// Decodes bytes as UTF-8, putting U+FFFD in place of each maximal invalid subpart (the
// replacement rule of the Unicode standard and of WHATWG's decoder).
std::string decode_utf8_lossy(std::string_view bytes);

// True when the (valid UTF-8) text holds a character outside the Unicode White_Space set.
bool has_visible_text(std::string_view text);

// "exit code: N"; a code with the top bit of its 32 bits set is written "exit code: 0x..." in
// lower-case hexadecimal.
std::string render_exit_code(std::int32_t code);

// "signal: N (NAME)", or "signal: N" for a signal the system has no name for.
std::string render_exit_signal(int signal);

}  // namespace keyvane
