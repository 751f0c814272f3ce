/*
 * Runs the tool once, waits for it and turns the way it ended into one result. A tool that exits
 * or dies by a signal gives a CliOutput even if it failed, so callers must check `success`. An
 * error means it did not start, could not be waited for or was stopped.
 */
#include "common/utf8.hpp"
#include "platform/process.hpp"
#include "tailscale/exit_text.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

std::expected<CliOutput, std::string> run_cli(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::chrono::seconds limit,
                                              const StartExtras& extras) {
  auto child = start_process(program, args, extras);
  if (!child) {
    // judge_join takes an error without this prefix to mean the tool had started, and then runs
    // `down`, so the prefix must stay in front and on this error alone.
    return std::unexpected(TOOL_START_FAILURE + child.error() +
                           "). Is Tailscale installed on this machine?");
  }
  auto run = collect_process(*child, limit, std::chrono::milliseconds(POLL_INTERVAL_MS),
                             MAX_OUTPUT_MIB * 1024 * 1024, extras.stop);
  if (!run) return std::unexpected("could not wait for tailscale: " + run.error());
  const std::string name = "tailscale " + (args.empty() ? std::string() : args.front());
  if (run->overflowed) {
    return std::unexpected(name + " printed more than " + std::to_string(MAX_OUTPUT_MIB) +
                           " MiB and was stopped.");
  }
  if (run->cancelled) return std::unexpected(name + " was cancelled and stopped.");
  // A missing exit is reported as a timeout, so overflow and cancelling are ruled out first.
  if (!run->exit) {
    return std::unexpected(name + " did not finish within " + std::to_string(limit.count()) +
                           "s and was stopped.");
  }
  CliOutput output;
  output.stdout_text = decode_utf8_lossy(run->stdout_bytes);
  output.stderr_text = decode_utf8_lossy(run->stderr_bytes);
  output.exit_status = run->exit->by_signal ? render_exit_signal(run->exit->code)
                                            : render_exit_code(run->exit->code);
  output.success = !run->exit->by_signal && run->exit->code == 0;
  return output;
}

}  // namespace keyvane
