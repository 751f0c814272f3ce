#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/executor.hpp"
#include "common/json.hpp"
#include "platform/process.hpp"

namespace keyvane {

inline constexpr int ACTION_TIMEOUT_SECS = 120;
inline constexpr int STATUS_TIMEOUT_SECS = 10;
// The longest a run goes without looking at the tool and the clock; its end is seen at once.
inline constexpr int POLL_INTERVAL_MS = 150;
// Status and leave runs of the tool under way at once; the rest wait their turn in the order
// they came. Each run holds a process and a few descriptors, so page script asking for
// thousands at once must not get them all at the same time. Joins are not among them: the tool
// can make one at a time, so a join asked for while one is under way is refused at once
// (JOIN_UNDER_WAY), and the one there is runs beside these, never in their way: a join may hang
// for two minutes, and the status and Disconnect must still answer meanwhile.
inline constexpr std::size_t MAX_TOOL_RUNS = 4;
inline constexpr const char* JOIN_UNDER_WAY = "A join is already under way. Cancel it first.";
// More output on one stream than the tool ever prints (a status report of thousands of peers
// is a few MiB); past it the tool is stopped before its output fills memory.
inline constexpr std::size_t MAX_OUTPUT_MIB = 64;
inline constexpr const char* JOIN_CANCELLED = "Join cancelled.";
// A join whose tool ends well, with the machine on the network, having printed nothing.
inline constexpr const char* JOINED = "Connected successfully.";
// How run_cli's message for a tool that could not be started begins.
inline constexpr const char* TOOL_START_FAILURE = "could not run the Tailscale CLI (";
// Appended to permission failures on Windows, where the tool's service obeys administrators.
inline constexpr const char* ADMIN_TIP = "Tip: try starting Keyvane as administrator.";
inline constexpr std::array<const char*, 4> PERMISSION_PHRASES{
    "access denied", "permission denied", "operation not permitted", "must be run as root"};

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
  // Who the machine is: the login name of its user (`Self.UserID` looked up in `User`), its
  // host name and its node's stable id, each null when the report does not tell.
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> hostName = std::nullopt;
  std::optional<std::string> nodeId = std::nullopt;
  bool operator==(const TailscaleStatus&) const = default;
};

// The status with what a join needs besides: whether the machine holds a node key.
struct MachineReport {
  TailscaleStatus status;
  bool have_node_key = false;
};

// The five members every caller gets, in their order; `identity` adds who the machine is
// (`user`, `hostName`, `nodeId`) after them, for a caller that asks.
Json status_to_json(const TailscaleStatus& status, bool identity = false);

// Full path of the tool, or the bare program name left to the PATH search at start.
std::string locate_tailscale();

// The same decision with the environment and the existence check handed in, for either
// platform's table: Windows tries the ProgramFiles rows and falls back to "tailscale.exe",
// POSIX tries /usr/bin and /usr/local/bin and falls back to "tailscale".
enum class ToolPlatform { posix, windows };
struct LocateChecks {
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  std::function<bool(const std::string& path)> exists;
};
std::string locate_tailscale(ToolPlatform platform, const LocateChecks& checks);

// What a permission failure adds after one line feed. On Windows ADMIN_TIP. On Linux the
// service obeys root and its one operator, so the tip names the command that makes `login` the
// operator; a name the shell could read as more than a name (anything beyond letters, digits,
// ".", "_", "-", or a leading "-") is never shown as part of a command: the tip then leaves
// "$USER" for the user's own shell to fill in, quoted. Without a login name likewise.
std::string permission_tip(ToolPlatform platform, const std::optional<std::string>& login);
// The same for this system and the user running the program.
std::string permission_tip();

// `limit` is ACTION_TIMEOUT_SECS or STATUS_TIMEOUT_SECS for real callers; tests pass less. The
// run ends when the tool ends (stopping whatever it left holding its output), or at the limit.
// `extras`: what the tool reads on its standard input (the key of a join, on POSIX), and
// whether the program's way out leaves it running.
std::expected<CliOutput, std::string> run_cli(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::chrono::seconds limit,
                                              const StartExtras& extras = {});

// Where the tool comes from and how it is run. The defaults are the real ones; tests point
// them at a fake tool or at a canned outcome.
using CliRunner = std::function<std::expected<CliOutput, std::string>(
    const std::string& program, const std::vector<std::string>& args, std::chrono::seconds limit,
    const StartExtras& extras)>;
struct ToolSeams {
  std::function<std::string()> locate = [] { return locate_tailscale(); };
  CliRunner run = [](const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds limit,
                     const StartExtras& extras) { return run_cli(program, args, limit, extras); };
};

// What the page is told of a run that ended with a failure: the tool's standard error, else its
// standard output, else its exit status; with the permission tip when it says it lacked rights.
std::string failure_text(const CliOutput& run);

std::expected<std::string, std::string> run_tailscale(const std::vector<std::string>& args,
                                                      const std::string& success_text,
                                                      const ToolSeams& seams = {},
                                                      const StartExtras& extras = {});

// Never fails: every outcome of the tool, a run that could not start or went past its limit
// included, is folded into the record as its state and error.
TailscaleStatus query_status(const ToolSeams& seams = {});
MachineReport read_machine(const ToolSeams& seams = {}, const StartExtras& extras = {});

// A join through Keyvane on a machine that already holds a login (a node key) must make a
// fresh one: otherwise the tool re-registers the old node key with the new auth key, and the
// control server keeps the machine as the node it was.
bool holds_login(const MachineReport& machine);

using TextDone = std::function<void(std::expected<std::string, std::string>)>;
using StatusDone = std::function<void(std::expected<TailscaleStatus, std::string>)>;

// Asynchronous commands: the blocking work runs on a job of `executor`, at most MAX_TOOL_RUNS of
// them at once; `done` is called once, on that job's thread (or on the caller's, when the
// executor refuses or drops the job). They throw nothing.
// A join ends with JOIN_CANCELLED when cancel_join comes first: before its tool starts, or
// while it runs (the tool is then stopped as at its limit). A join whose tool has already
// ended keeps its outcome. One asked for while another has not ended is refused with
// JOIN_UNDER_WAY, on the caller's thread.
void connect_key(std::string auth_key, const Executor& executor, TextDone done,
                 const ToolSeams& seams = {});
// Cancels every join under way; true when there was one.
bool cancel_join();
// The same, then waits until they have ended (their tool stopped), at most `limit`; false when
// one is still under way then.
bool cancel_joins_and_wait(std::chrono::milliseconds limit);
void disconnect(const Executor& executor, TextDone done, const ToolSeams& seams = {});
void tailscale_status(const Executor& executor, StatusDone done, const ToolSeams& seams = {});

// For the program's way out (window closed, SIGTERM, SIGINT, SIGHUP): stops every run of the
// tool with whatever it started, removes every key file, and refuses new runs. It waits at
// most STOP_GRACE_MS for the runs to let go, so the exit is delayed by a moment at most.
inline constexpr int STOP_GRACE_MS = 500;
void stop_tool_runs();

// For the program's start: removes the key files an earlier run killed mid-join left behind
// (Windows; joins elsewhere write none).
void remove_leftover_key_files();

}  // namespace keyvane
