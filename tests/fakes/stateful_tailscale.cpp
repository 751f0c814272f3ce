// A stand-in for the Tailscale CLI that remembers whether it is joined, for end-to-end runs.
// Put its folder first on PATH (it is built as `tailscale`) and set:
//   KEYVANE_FAKE_STATE_DIR  folder for its state ("state.json") and its call log ("calls.jsonl":
//                           one JSON array of arguments per run); required
//   KEYVANE_FAKE_DAEMON=stopped  every run fails as when tailscaled is not running
//   KEYVANE_FAKE_DENY=1     `up` and `down` fail for want of rights
//   KEYVANE_FAKE_DELAY_MS=N wait N milliseconds before answering
//   KEYVANE_FAKE_UP_DELAY_MS=N  `up` alone waits N milliseconds more, as the real one does while
//                           the service's login has not finished (status and down still answer)
//   KEYVANE_FAKE_STATUS_LAG_MS=N, KEYVANE_FAKE_STATUS_LAG_WHILE=FILE  a status run started while
//                           FILE exists reads the state first and prints it N milliseconds
//                           later, then makes FILE.answered: an answer from before what
//                           happened meanwhile
// Runs:
//   up --auth-key=file:PATH --login-server=URL   reads the key from PATH (/dev/stdin too) first,
//       before the delay and before it would talk to its service, and trims it, like the real
//       tool ("--auth-key=KEY" is taken as is); an empty key or one starting with "bad" is
//       refused, otherwise the state becomes Running
//   down            the state becomes Stopped ("Tailscale was already stopped." when it was)
//   status --json   the report of the current state (NeedsLogin before the first `up`)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_settings.hpp"
#include "key_text.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kTailnet = "example.ts.net";
constexpr const char* kDnsName = "keyvane-test.example.ts.net.";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

json load_state(const fs::path& dir) {
  const std::string text = read_file(dir / "state.json");
  json state = json::parse(text, nullptr, false);
  if (state.is_discarded() || !state.is_object()) state = {{"state", "NeedsLogin"}};
  return state;
}

// Status runs overlap joins and leaves, so the state is replaced in one step.
void save_state(const fs::path& dir, const json& state) {
  const fs::path temporary = dir / ("state.json." + std::to_string(::getpid()));
  std::ofstream(temporary, std::ios::binary) << state.dump();
  fs::rename(temporary, dir / "state.json");
}

void log_call(const fs::path& dir, int argc, char** argv) {
  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::ofstream(dir / "calls.jsonl", std::ios::app) << args.dump() << "\n";
}

json status_report(const json& state) {
  const std::string backend = state.value("state", "NeedsLogin");
  const bool running = backend == "Running";
  json report;
  report["Version"] = "1.0.0-fake";
  report["BackendState"] = backend;
  report["Self"] = {
      {"DNSName", running ? kDnsName : ""},
      {"TailscaleIPs", running ? json::array({"100.64.0.7", "fd7a:115c:a1e0::7"}) : json(nullptr)}};
  report["CurrentTailnet"] =
      running ? json{{"Name", kTailnet}, {"MagicDNSSuffix", kTailnet}, {"MagicDNSEnabled", true}}
              : json(nullptr);
  return report;
}

int fail(const std::string& message, int code = 1) {
  std::cerr << message << std::flush;
  return code;
}

struct UpFlags {
  std::string key;
  std::string login_server;
};

// The flags of `up`, read as the real tool reads them: a file: value is read then and there.
int read_up_flags(const std::vector<std::string>& args, UpFlags& flags) {
  std::string& key = flags.key;
  std::string& login_server = flags.login_server;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("--auth-key=file:")) {
      const fs::path path = arg.substr(16);
      if (!fs::exists(path)) {
        return fail("invalid value \"" + arg + "\" for flag -auth-key: open " + path.string() +
                        ": no such file or directory\n",
                    2);
      }
      key = keyvane::fake::trim_key(read_file(path));
    } else if (arg.starts_with("--auth-key=")) {
      key = arg.substr(11);
    } else if (arg.starts_with("--login-server=")) {
      login_server = arg.substr(15);
    } else {
      return fail("flag provided but not defined: " + arg + "\n", 2);
    }
  }
  return 0;
}

int up(const fs::path& dir, const UpFlags& flags) {
  const std::string& key = flags.key;
  const std::string& login_server = flags.login_server;
  if (key.empty() || key.starts_with("bad")) {
    return fail("backend error: invalid key: unable to validate API key\n");
  }
  json state = load_state(dir);
  state["state"] = "Running";
  state["authKey"] = key;
  state["loginServer"] = login_server;
  save_state(dir, state);
  return 0;
}

int down(const fs::path& dir) {
  json state = load_state(dir);
  if (state.value("state", "") != "Running") return fail("Tailscale was already stopped.\n", 0);
  state["state"] = "Stopped";
  save_state(dir, state);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir_value = std::getenv(keyvane::fake::kStateDir);
  if (dir_value == nullptr || *dir_value == '\0') {
    return fail(std::string("fake tailscale: ") + keyvane::fake::kStateDir + " is not set\n", 2);
  }
  const fs::path dir = dir_value;
  fs::create_directories(dir);
  log_call(dir, argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? "" : args[0];
  UpFlags flags;
  if (command == "up") {
    if (const int refused = read_up_flags(args, flags); refused != 0) return refused;
  }
  if (const char* delay = std::getenv(keyvane::fake::kDelayMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }

  if (const char* daemon = std::getenv(keyvane::fake::kDaemon);
      daemon && std::string(daemon) == "stopped") {
    return fail(
        "failed to connect to local tailscaled; it doesn't appear to be running "
        "(sudo systemctl start tailscaled ?)\n");
  }
  const char* deny = std::getenv(keyvane::fake::kDeny);
  if (deny && *deny && (command == "up" || command == "down")) {
    std::string line = "tailscale";
    for (const auto& arg : args) line += " " + arg;
    return fail("Access denied: prefs write access denied\n\nUse 'sudo " + line +
                "'.\nTo not require root, use 'sudo tailscale set --operator=$USER' once.\n");
  }

  if (command == "up") {
    if (const char* delay = std::getenv(keyvane::fake::kUpDelayMs)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    return up(dir, flags);
  }
  if (command == "down" && args.size() == 1) return down(dir);
  if (command == "status" && args.size() == 2 && args[1] == "--json") {
    const std::string report = status_report(load_state(dir)).dump(2);
    const char* lag = std::getenv(keyvane::fake::kStatusLagMs);
    const char* lag_while = std::getenv(keyvane::fake::kStatusLagWhile);
    const bool lagging = lag && lag_while && fs::exists(lag_while);
    if (lagging) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(lag)));
    std::cout << report << std::flush;  // no final line feed
    if (lagging) std::ofstream(std::string(lag_while) + ".answered");
    return 0;
  }
  return fail("fake tailscale: unsupported run\n", 2);
}
