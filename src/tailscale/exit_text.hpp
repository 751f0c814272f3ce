#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace keyvane {

// "exit code: N"; a code with the top bit of its 32 bits set is written "exit code: 0x..." in
// lower-case hexadecimal.
std::string render_exit_code(std::int32_t code);

// "signal: N (NAME)", or "signal: N" for a signal the system has no name for.
std::string render_exit_signal(int signal);

}  // namespace keyvane
