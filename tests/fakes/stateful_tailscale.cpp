// A stand-in for the Tailscale CLI, its service and the Headscale server behind it, which
// remembers what a real machine would, for end-to-end runs. Put its folder first on PATH (it is
// built as `tailscale`) and set:
//   KEYVANE_FAKE_STATE_DIR  folder for its state ("state.json"), its call log ("calls.jsonl":
//                           one JSON array of arguments per run), the server's keys
//                           ("keys.json", optional) and the time the next logins take
//                           ("login-ms", optional); required
//   KEYVANE_FAKE_DAEMON=stopped  every run fails as when tailscaled is not running
//   KEYVANE_FAKE_DENY=1     `up`, `down` and `set` fail for want of rights
//   KEYVANE_FAKE_DELAY_MS=N wait N milliseconds before answering any run
//   KEYVANE_FAKE_JOIN_MS=N  a login takes the service N milliseconds; `up` waits for it
//   KEYVANE_FAKE_UP_DELAY_MS=N  `up` alone waits N milliseconds more before it hands the key
//                           over (status and down still answer meanwhile)
//   KEYVANE_FAKE_STATUS_LAG_MS=N, KEYVANE_FAKE_STATUS_LAG_WHILE=FILE  a status run started while
//                           FILE exists reads the state first and prints it N milliseconds
//                           later, then makes FILE.answered: an answer from before what
//                           happened meanwhile
//
// keys.json: {"KEY": {"user": "alice", "reusable": false, "expired": false}, ...}, the
// server's pre-auth keys. A key it does not list is a reusable key of "keyvane-test", except an
// empty one or one starting with "bad", which the server does not know.
// login-ms: a number N; a login that `up` starts while the file is there takes the service N
// milliseconds instead of KEYVANE_FAKE_JOIN_MS, so a test can make one join slow between
// quick ones without starting the program again. `up` blocks meanwhile, as the real one does
// until the service is Running (tailscale 1.103.0, cmd/tailscale/cli/up.go:747), reports a
// backend error (:735) or a signal stops it (:598-606); without --timeout, for ever (:134,
// :805-829).
//
// Runs, each modelled on the real client (tailscale v1.102.3) and server (headscale v0.29.2):
//   up --auth-key=file:PATH|KEY --login-server=URL [--force-reauth]
//       reads the key from PATH (/dev/stdin too) first and trims it. Refuses, as up.go does
//       before it talks to the service, when a setting made with `set` differs from its default
//       ("requires mentioning all non-default flags", with the command it suggests), and when a
//       running machine is given another login server as text without --force-reauth. Then
//       hands the key to the service, which keeps it as its login goal: a machine without a
//       login, or with --force-reauth, makes a fresh node key; one with a login re-registers its
//       old node key (direct.go), which the server takes without looking at the key for the
//       same user (state.go: a one-off key is spent all the same), and for another user by
//       adding a second node while the machine stays the node it was. The login completes
//       KEYVANE_FAKE_JOIN_MS later whether or not `up` is still there to see it: any later run
//       completes an overdue one first. `up` then exits 0, or 1 with "backend error: TEXT"
//       for the server's refusals ("invalid pre auth key", "authkey expired", "authkey already
//       used").
//   down            WantRunning off: a machine with a login is Stopped and its pending login
//                   waits; one without keeps logging in and ends Stopped ("Tailscale was
//                   already stopped." when it was)
//   set --NAME[=VALUE]...   changes settings (a value equal to the default clears one)
//   status --json   the report: BackendState, HaveNodeKey, Self (ID, HostName, UserID, DNSName,
//                   TailscaleIPs), User (LoginName by user id), CurrentTailnet
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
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
constexpr const char* kHostName = "keyvane-test";
constexpr const char* kDefaultUser = "keyvane-test";

// The settings `set` takes and `up` guards, with their defaults on Linux (cmd/tailscale/cli/
// up.go newUpFlagSet): a boolean's as true or false, any other's as text.
const std::map<std::string, json>& setting_defaults() {
  static const std::map<std::string, json> defaults = {
      {"accept-dns", true},
      {"accept-routes", false},
      {"advertise-exit-node", false},
      {"advertise-routes", ""},
      {"exit-node", ""},
      {"hostname", ""},
      {"shields-up", false},
      {"ssh", false},
      {"netfilter-mode", "on"},
      {"snat-subnet-routes", true},
      {"stateful-filtering", false},
      {"unattended", false},
  };
  return defaults;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int env_number(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How long a login started now takes the service.
long long login_ms(const fs::path& dir) {
  const fs::path file = dir / "login-ms";
  if (fs::exists(file)) return std::atoll(read_file(file).c_str());
  return env_number(keyvane::fake::kJoinMs);
}

// Runs overlap (a status poll beside a join), and each changes the state whole: one at a time.
class StateLock {
 public:
  explicit StateLock(const fs::path& dir)
      : fd_(::open((dir / "lock").c_str(), O_CREAT | O_RDWR, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_;
};

json load_state(const fs::path& dir) {
  json state = json::parse(read_file(dir / "state.json"), nullptr, false);
  if (state.is_discarded() || !state.is_object()) state = json::object();
  for (const char* list : {"nodes", "used"}) {
    if (!state.contains(list)) state[list] = json::array();
  }
  for (const char* map : {"settings", "users"}) {
    if (!state.contains(map)) state[map] = json::object();
  }
  if (!state.contains("wantRunning")) state["wantRunning"] = false;
  if (!state.contains("login")) state["login"] = nullptr;
  if (!state.contains("pending")) state["pending"] = nullptr;
  return state;
}

std::string backend_state(const json& state) {
  const bool logged_in = !state["login"].is_null();
  if (!logged_in) return "NeedsLogin";
  if (!state["wantRunning"].get<bool>()) return "Stopped";
  // A fresh node key being registered: the old connection is down meanwhile.
  if (!state["pending"].is_null() && state["pending"]["fresh"].get<bool>()) return "Starting";
  return "Running";
}

// Status runs overlap joins and leaves, so the state is replaced in one step. "state" is
// written for whoever reads the file; nothing reads it back.
void save_state(const fs::path& dir, json state) {
  state["state"] = backend_state(state);
  const fs::path temporary = dir / ("state.json." + std::to_string(::getpid()));
  std::ofstream(temporary, std::ios::binary) << state.dump(2);
  fs::rename(temporary, dir / "state.json");
}

void log_call(const fs::path& dir, int argc, char** argv) {
  json args = json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  std::ofstream(dir / "calls.jsonl", std::ios::app) << args.dump() << "\n";
}

int fail(const std::string& message, int code = 1) {
  std::cerr << message << std::flush;
  return code;
}

// The server's key, as headscale's GetPreAuthKey finds it; null when it has none.
json find_key(const fs::path& dir, const std::string& key) {
  json keys = json::parse(read_file(dir / "keys.json"), nullptr, false);
  if (keys.is_object() && keys.contains(key)) return keys[key];
  if (key.empty() || key.starts_with("bad")) return nullptr;
  return {{"user", kDefaultUser}, {"reusable", true}};
}

// headscale's PreAuthKey.Validate (hscontrol/types/preauth_key.go).
std::string validate(const json& state, const json& key, const std::string& text) {
  if (key.value("expired", false)) return "authkey expired";
  if (key.value("reusable", false)) return "";
  for (const auto& used : state["used"]) {
    if (used == text) return "authkey already used";
  }
  return "";
}

void spend(json& state, const json& key, const std::string& text) {
  if (!key.value("reusable", false)) state["used"].push_back(text);
}

int user_id(json& state, const std::string& user) {
  json& users = state["users"];
  if (!users.contains(user)) users[user] = static_cast<int>(users.size()) + 1;
  return users[user].get<int>();
}

// The server's node of `user` for this one machine (its machine key), made when missing.
std::string node_of(json& state, const std::string& user, const std::string& node_key) {
  for (auto& node : state["nodes"]) {
    if (node["user"] == user) {
      node["nodeKey"] = node_key;  // re-registration rotates the key in place
      return node["id"];
    }
  }
  const std::string id = std::to_string(state["nodes"].size() + 1);
  state["nodes"].push_back({{"id", id}, {"user", user}, {"nodeKey", node_key}});
  return id;
}

// The service's login goal reaching the server (headscale's HandleNodeFromPreAuthKey). The
// outcome is kept for the `up` that waits for it; "" when the login worked. A refused login
// leaves the machine as it was before that `up` (what the real service does then depends on
// timing this stand-in does not model).
void complete_login(const fs::path& dir, json& state) {
  json pending = state["pending"];
  state["pending"] = nullptr;
  const auto refuse = [&](const std::string& why) {
    state["wantRunning"] = pending.value("wantRunningBefore", false);
    state["lastError"] = why;
  };
  const std::string text = pending["key"];
  const json key = find_key(dir, text);
  if (key.is_null()) return refuse("invalid pre auth key");
  const std::string user = key["user"];
  json& login = state["login"];
  if (!pending["fresh"].get<bool>() && !login.is_null()) {
    // The old node key again. The same user's node is found by its machine and node key and
    // nothing about the key is checked; another user's gets a node of its own with the same
    // node key, and the machine goes on as the node it was.
    if (login["user"] != user) {
      if (std::string refused = validate(state, key, text); !refused.empty()) {
        return refuse(refused);
      }
      node_of(state, user, login["nodeKey"]);
    }
    spend(state, key, text);
    state["lastError"] = "";
    return;
  }
  if (std::string refused = validate(state, key, text); !refused.empty()) return refuse(refused);
  spend(state, key, text);
  const int counter = state.value("nodeKeys", 0) + 1;
  state["nodeKeys"] = counter;
  const std::string node_key = "nodekey:" + std::to_string(counter);
  user_id(state, user);
  login = {{"nodeKey", node_key},
           {"user", user},
           {"nodeId", node_of(state, user, node_key)},
           {"loginServer", pending["loginServer"]}};
  state["lastError"] = "";
}

// What the service did meanwhile: a login goal whose time has come completes, unless the
// machine, logged in and told to stop, has paused its control client (ipnlocal: a Stopped
// backend with a network map pauses it).
bool advance(const fs::path& dir, json& state) {
  const json& pending = state["pending"];
  if (pending.is_null() || pending["at"].get<long long>() > now_ms()) return false;
  if (!state["wantRunning"].get<bool>() && !state["login"].is_null()) return false;
  complete_login(dir, state);
  return true;
}

json status_report(const json& state) {
  const std::string backend = backend_state(state);
  const bool running = backend == "Running";
  const json& login = state["login"];
  json report;
  report["Version"] = "1.102.3-fake";
  report["BackendState"] = backend;
  if (!login.is_null()) report["HaveNodeKey"] = true;
  const std::string host = state["settings"].value("hostname", "");
  json self = {
      {"ID", login.is_null() ? "" : login["nodeId"]},
      {"HostName", host.empty() ? kHostName : host},
      {"UserID", 0},
      {"DNSName", running ? kDnsName : ""},
      {"TailscaleIPs", running ? json::array({"100.64.0.7", "fd7a:115c:a1e0::7"}) : json(nullptr)}};
  report["User"] = json::object();
  if (!login.is_null()) {
    const std::string user = login["user"];
    const int id = state["users"][user].get<int>();
    self["UserID"] = id;
    report["User"][std::to_string(id)] = {{"ID", id}, {"LoginName", user}, {"DisplayName", user}};
  }
  report["Self"] = self;
  report["CurrentTailnet"] =
      running ? json{{"Name", kTailnet}, {"MagicDNSSuffix", kTailnet}, {"MagicDNSEnabled", true}}
              : json(nullptr);
  return report;
}

struct UpFlags {
  std::string key;
  std::string key_flag;  // as given, which the refusal repeats
  std::string login_server;
  bool force_reauth = false;
};

// The flags of `up`, read as the real tool reads them: a file: value is read then and there.
int read_up_flags(const std::vector<std::string>& args, UpFlags& flags) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("--auth-key=file:")) {
      const fs::path path = arg.substr(16);
      if (!fs::exists(path)) {
        return fail("invalid value \"" + arg + "\" for flag -auth-key: open " + path.string() +
                        ": no such file or directory\n",
                    2);
      }
      flags.key = keyvane::fake::trim_key(read_file(path));
      flags.key_flag = arg;
    } else if (arg.starts_with("--auth-key=")) {
      flags.key = arg.substr(11);
      flags.key_flag = arg;
    } else if (arg.starts_with("--login-server=")) {
      flags.login_server = arg.substr(15);
    } else if (arg == "--force-reauth") {
      flags.force_reauth = true;
    } else {
      return fail("flag provided but not defined: " + arg + "\n", 2);
    }
  }
  return 0;
}

// How up.go's fmtFlagValueArg writes a current value (values here need no quoting).
std::string flag_text(const std::string& name, const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "--" + name : "--" + name + "=false";
  return "--" + name + "=" + value.get<std::string>();
}

// up.go's checkForAccidentalSettingReverts: every setting that differs from its default and
// that the command does not mention, after a first `up` has set a control server.
std::string settings_check(const json& state, const UpFlags& flags) {
  if (state.value("controlURL", "").empty() || state["settings"].empty()) return "";
  // flag.Visit's order, which is the names' order.
  std::vector<std::string> explicit_flags;
  if (!flags.key_flag.empty()) explicit_flags.push_back(flags.key_flag);
  if (flags.force_reauth) explicit_flags.push_back("--force-reauth");
  explicit_flags.push_back("--login-server=" + flags.login_server);
  std::vector<std::string> missing;
  for (const auto& [name, value] : state["settings"].items())
    missing.push_back(flag_text(name, value));
  std::sort(missing.begin(), missing.end());
  std::string text =
      "Error: changing settings via 'tailscale up' requires mentioning all\n"
      "non-default flags. To proceed, either re-run your command with --reset or\n"
      "use the command below to explicitly mention the current value of\n"
      "all non-default settings:\n\n"
      "\ttailscale up";
  for (const auto& arg : explicit_flags) text += " " + arg;
  for (const auto& arg : missing) text += " " + arg;
  return text + "\n\n";
}

int up(const fs::path& dir, const UpFlags& flags) {
  std::optional<StateLock> lock(dir);
  json state = load_state(dir);
  advance(dir, state);
  if (std::string refused = settings_check(state, flags); !refused.empty()) return fail(refused);
  if (backend_state(state) == "Running" && state.value("controlURL", "") != flags.login_server &&
      !flags.force_reauth) {
    return fail("can't change --login-server without --force-reauth\n");
  }
  // localClient.Start: the service has the key from here on, whatever becomes of this run.
  const bool was_running = state["wantRunning"].get<bool>();
  state["controlURL"] = flags.login_server;
  state["wantRunning"] = true;
  state["authKey"] = flags.key;
  const long long at = now_ms() + login_ms(dir);
  state["pending"] = {{"key", flags.key},
                      {"fresh", flags.force_reauth || state["login"].is_null()},
                      {"loginServer", flags.login_server},
                      {"wantRunningBefore", was_running},
                      {"at", at}};
  state.erase("lastError");
  save_state(dir, state);
  lock.reset();

  // Waiting on the service's news, as up.go watches the IPN bus.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const StateLock held(dir);
    state = load_state(dir);
    if (advance(dir, state)) save_state(dir, state);
    if (!state.contains("lastError")) continue;
    const std::string error = state["lastError"];
    if (!error.empty()) return fail("backend error: " + error + "\n");
    return 0;
  }
}

int down(const fs::path& dir) {
  const StateLock held(dir);
  json state = load_state(dir);
  advance(dir, state);
  if (backend_state(state) == "Stopped") return fail("Tailscale was already stopped.\n", 0);
  state["wantRunning"] = false;
  save_state(dir, state);
  return 0;
}

int set(const fs::path& dir, const std::vector<std::string>& args) {
  const StateLock held(dir);
  json state = load_state(dir);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const auto known = setting_defaults().find(name);
    if (!arg.starts_with("--") || known == setting_defaults().end()) {
      return fail("flag provided but not defined: " + arg + "\n", 2);
    }
    json value;
    if (known->second.is_boolean()) {
      value = equals == std::string::npos || arg.substr(equals + 1) == "true";
    } else {
      value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    }
    if (value == known->second)
      state["settings"].erase(name);
    else
      state["settings"][name] = value;
  }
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
  std::this_thread::sleep_for(std::chrono::milliseconds(env_number(keyvane::fake::kDelayMs)));

  if (const char* daemon = std::getenv(keyvane::fake::kDaemon);
      daemon && std::string(daemon) == "stopped") {
    return fail(
        "failed to connect to local tailscaled; it doesn't appear to be running "
        "(sudo systemctl start tailscaled ?)\n");
  }
  const char* deny = std::getenv(keyvane::fake::kDeny);
  if (deny && *deny && (command == "up" || command == "down" || command == "set")) {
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
  if (command == "set") return set(dir, args);
  if (command == "status" && args.size() == 2 && args[1] == "--json") {
    std::string report;
    {
      const StateLock held(dir);
      json state = load_state(dir);
      if (advance(dir, state)) save_state(dir, state);
      report = status_report(state).dump(2);
    }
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
