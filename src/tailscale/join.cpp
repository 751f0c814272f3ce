#include "tailscale/join.hpp"

#include <string_view>

#include "common/build_config.hpp"
#include "common/utf8.hpp"
#include "platform/env.hpp"
#include "platform/secret_file.hpp"

namespace keyvane {

namespace {

constexpr const char* kStoppedAfterwards =
    "Tailscale was stopped so that it does not finish the join later.";

// The join outlived its limit or was cancelled after its tool had started: by then the
// service may hold the key and go on trying with it, so it is told to stop. `up` hands the key
// to the service before it waits (tailscale 1.103.0, cmd/tailscale/cli/up.go:684
// `localClient.Start`, then :693 `StartLoginInteractive`), and the control client keeps that
// login as its goal and retries it with back-off until it succeeds, whether or not the CLI is
// still there (control/controlclient/auto.go:307, `authRoutine`). `down` turns WantRunning off:
// a logged-in machine is then Stopped with its control client paused, and a fresh one may still
// finish registering but stays Stopped, off the network, until the user starts it. `logout`
// would be wrong: it does nothing on a machine without a node key yet (ipn/ipnlocal/local.go:7083,
// "Already logged out"), which is exactly the fresh machine whose login is pending, and on a
// machine with a login it would throw away the user's previous login too.
std::string stop_the_service(const ToolSeams& seams, const std::string& outcome) {
  StartExtras extras;
  extras.outlives_program = true;  // as the join itself would have
  auto stopped = run_tailscale({"down"}, "", seams, extras);
  if (stopped) return outcome + " " + kStoppedAfterwards;
  return outcome + " Tailscale could not be stopped, so it may still finish the join later: " +
         stopped.error();
}

bool started_and_stopped(const std::string& run_error) {
  return !run_error.starts_with(TOOL_START_FAILURE);
}

std::expected<std::string, std::string> judge_join(const ToolSeams& seams,
                                                   const std::expected<CliOutput, std::string>& run,
                                                   const StopRequest& stop) {
  if (!run) {
    if (stop.requested()) {
      return std::unexpected(started_and_stopped(run.error())
                                 ? stop_the_service(seams, JOIN_CANCELLED)
                                 : std::string(JOIN_CANCELLED));
    }
    if (started_and_stopped(run.error())) {
      return std::unexpected(stop_the_service(seams, run.error()));
    }
    return std::unexpected(run.error());
  }
  if (!run->success) {
    // A tool that failed while the cancel was on its way did not join either.
    if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));
    return std::unexpected(failure_text(*run));
  }

  // The exit code alone does not prove the join: the machine is on the network only when the
  // service says it is running.
  const TailscaleStatus after = read_machine(seams).status;
  if (after.error) return std::unexpected("could not check the join: " + *after.error);
  if (after.state != "Running") {
    return std::unexpected(
        "the join did not take effect: this machine is not on the network (Tailscale reports "
        "\xE2\x80\x9C" +
        after.state + "\xE2\x80\x9D).");
  }
  const std::string printed = run->stdout_text + run->stderr_text;
  return has_visible_text(printed) ? printed : std::string(JOINED);
}

}  // namespace

bool holds_login(const MachineReport& machine) {
  if (machine.status.error) return false;
  const std::string& state = machine.status.state;
  // "Unknown" is what a report without any backend state reads as: no sign of a login.
  return machine.have_node_key ||
         (state != "NeedsLogin" && state != "NoState" && state != "Unknown");
}

std::expected<std::string, std::string> join_network(const std::string& auth_key,
                                                     const ToolSeams& seams, StopRequest stop) {
  if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));
  StartExtras look;
  look.stop = stop;
  const MachineReport before = read_machine(seams, look);
  if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));

  const std::string login_server = std::string("--login-server=") + LOGIN_SERVER_URL;
  // A machine with a login keeps its node key on a plain `up` (tailscale 1.103.0,
  // control/controlclient/direct.go:744, "Try refreshing the current key first"), and the
  // control server then keeps it as the node it was (or adds a second node beside it) without
  // taking the key the user picked (headscale f20f1f1, hscontrol/state/state.go:2433,
  // `HandleNodeFromPreAuthKey`: an existing node of the same user re-registering with its node
  // key skips the key's checks): only a fresh node key makes the picked key count. The fresh login
  // also makes the login server's text no longer matter (cmd/tailscale/cli/up.go:441, "can't change
  // --login-server without --force-reauth"). An empty key is no key to switch to: a fresh login
  // without one would drop the machine's login and wait for an interactive one that nobody is
  // shown. `--reset` is never passed: it would drop the Linux operator and every other setting.
  std::vector<std::string> tail{login_server};
  if (!auth_key.empty() && holds_login(before)) tail.push_back("--force-reauth");
  const auto args = [&](std::string key_arg) {
    std::vector<std::string> all{"up", std::move(key_arg)};
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };

  // The program's way out leaves a join running: the tool has read its key by then, and the
  // join finishes on its own instead of being cut off half way.
  StartExtras extras;
  extras.outlives_program = true;
  extras.stop = stop;
  const auto limit = std::chrono::seconds(ACTION_TIMEOUT_SECS);
  // An empty key has nothing to hide.
  if (auth_key.empty()) {
    return judge_join(seams, seams.run(seams.locate(), args("--auth-key="), limit, extras), stop);
  }
  // The key never goes on the command line, where every local user can read it. On POSIX the
  // tool reads it from its standard input, a pipe that holds the key alone, so it is never
  // written to a disk or a folder; on Windows from a file only this user can read.
  if (!runs_on_windows()) {
    if (auth_key.size() > MAX_CHILD_INPUT) {
      return std::unexpected("could not hand the key to the Tailscale CLI: it is " +
                             std::to_string(auth_key.size()) + " bytes long, more than " +
                             std::to_string(MAX_CHILD_INPUT));
    }
    extras.input = auth_key;
    return judge_join(
        seams, seams.run(seams.locate(), args("--auth-key=file:/dev/stdin"), limit, extras), stop);
  }
  // A join the way out leaves running keeps its file until its tool ends: it may not have read
  // it yet.
  std::expected<CliOutput, std::string> run;
  {
    auto key_file = SecretFile::create(auth_key, SecretFile::Lifetime::outlives_program);
    if (!key_file) return std::unexpected("could not write key file: " + key_file.error());
    run = seams.run(seams.locate(), args("--auth-key=file:" + key_file->path()), limit, extras);
  }
  return judge_join(seams, run, stop);
}

}  // namespace keyvane
