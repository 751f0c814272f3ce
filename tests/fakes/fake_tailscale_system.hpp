#pragma once
// What the fake tool needs of the system it runs on. fake_tailscale.cpp holds the behaviour,
// the same on every system; fake_tailscale_linux.cpp and fake_tailscale_win32.cpp hold these.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keyvane::fake::system {

enum class Stream { out, err };

// A variable's value as UTF-8; nullopt when it is not set.
std::optional<std::string> setting(const char* name);

// The arguments, the program's own name first, as UTF-8: on Windows as the real tool's runtime
// reads them from the wide command line (CommandLineToArgvW's rules, which Go's
// os/exec_windows.go `commandLineToArgv` follows).
std::vector<std::string> arguments(int argc, char** argv);

// Writes all of `bytes`, in at least one call, so an empty text is one write of no bytes. A
// failing write ends the fake with exit code 3.
void write_all(Stream stream, std::string_view bytes);

// What the system says of a key file that an echo reports: on Linux its mode and its folder's.
void describe_key_file(const std::string& path, nlohmann::json& entry);

// What the system says of this process that an echo reports: its standard input, and on Linux
// the descriptors it holds, on Windows its own path.
void describe_process(nlohmann::json& report);

// Never ends, but for a safety net of two minutes should the runner fail to stop it.
[[noreturn]] void hang();

// Leaves a process behind that holds this one's standard handles (the run's pipes) and hangs.
void leave_pipe_holder();

// Linux only (the Windows tests set neither; there the fake refuses them, exit code 5): first
// leave a child that holds both pipes and write its process id to `pid_file`; end by a signal.
void leave_lingering_child(const std::string& pid_file);
[[noreturn]] void end_by_signal(int number);

[[noreturn]] void exit_with(unsigned long code);

}  // namespace keyvane::fake::system
