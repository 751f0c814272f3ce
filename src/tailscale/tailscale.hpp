#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/executor.hpp"
#include "common/json.hpp"

namespace keyvane {

inline constexpr int ACTION_TIMEOUT_SECS = 120;
inline constexpr int STATUS_TIMEOUT_SECS = 10;
inline constexpr int POLL_INTERVAL_MS = 150;
inline constexpr const char* ADMIN_TIP = "Tip: try starting Keyvane as administrator.";

// The outcome of a run that ended by itself within its limit.
struct CliOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::string exit_status;  // "exit code: N", or "signal: N (NAME)" on POSIX
  bool success = false;
};

struct TailscaleStatus {
  std::string state;
  std::optional<std::string> tailnet;
  std::optional<std::string> dnsName;
  std::vector<std::string> ips;
  std::optional<std::string> error;
  bool operator==(const TailscaleStatus&) const = default;
};

Json status_to_json(const TailscaleStatus& status);

// Full path of the tool, or the bare program name left to the PATH search at start.
std::string locate_tailscale();

// `limit` is ACTION_TIMEOUT_SECS or STATUS_TIMEOUT_SECS for real callers; tests pass less.
std::expected<CliOutput, std::string> run_cli(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::chrono::seconds limit);

std::expected<std::string, std::string> run_tailscale(const std::vector<std::string>& args,
                                                      const std::string& success_text);

TailscaleStatus query_status();

using TextDone = std::function<void(std::expected<std::string, std::string>)>;
using StatusDone = std::function<void(std::expected<TailscaleStatus, std::string>)>;

// Asynchronous commands: the blocking work runs on a job of `executor`; `done` is called once,
// on that job's thread.
void connect_key(std::string authKey, const Executor& executor, TextDone done);
void disconnect(const Executor& executor, TextDone done);
void tailscale_status(const Executor& executor, StatusDone done);

}  // namespace keyvane
