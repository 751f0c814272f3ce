// status_latency [ROUNDS]
// How long one `tailscale_status` takes end to end against running the same tool alone, in
// alternating rounds of one run, so that the machine's noise falls on both sides alike:
//   the tool alone          spawn the fake tool, read its output to the end, reap it
//   the command table       route_command as the window calls it on every poll
//   keyvane-invoke          the headless driver, a process of its own around the same table
// The tool is the stateful fake, found on PATH the way the program finds an uninstalled tool.
// Prints the median of each and its ratio to the tool alone.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../tests/fakes/fake_settings.hpp"
#include "app/commands.hpp"
#include "common/build_config.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Spawns `argv`, reads its standard output to the end and reaps it; false when it failed.
bool run_alone(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buffer[65536];
  while (::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  if (failed == 0) ::waitpid(pid, &status, 0);
  return failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool through_table(const keyvane::CommandContext& context) {
  std::promise<bool> replied;
  auto answer = replied.get_future();
  keyvane::CommandCall call{
      "tailscale_status", keyvane::Json::object(),
      keyvane::CommandReply([&](bool ok, const keyvane::Json& value) {
        replied.set_value(ok && value.is_object() && value["state"] == "Running");
      })};
  keyvane::route_command(call, context);
  return answer.get();
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double time_ms(F&& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "status_latency: a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  for (const char* real : keyvane::POSIX_TOOL_PATHS) {
    if (std::filesystem::exists(real)) {
      std::fprintf(stderr, "status_latency: a real tailscale is installed at %s\n", real);
      return 2;
    }
  }
  char state_pattern[] = "/tmp/keyvane-bench-XXXXXX";
  if (::mkdtemp(state_pattern) == nullptr) return 2;
  const std::filesystem::path state = state_pattern;
  ::setenv(keyvane::fake::kStateDir, state.c_str(), 1);
  ::setenv("XDG_DATA_HOME", state.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", state.c_str(), 1);
  ::setenv("PATH", KEYVANE_BENCH_TOOL_DIR, 1);
  const std::string tool = std::string(KEYVANE_BENCH_TOOL_DIR) + "/tailscale";
  // Joined, so that the report is the full one of a running node.
  std::FILE* key = std::fopen((state / "key").c_str(), "w");
  std::fputs("tskey-bench", key);
  std::fclose(key);
  if (!run_alone({tool, "up", "--auth-key=file:" + (state / "key").string(),
                  std::string("--login-server=") + keyvane::LOGIN_SERVER_URL})) {
    std::fprintf(stderr, "status_latency: the fake tool would not join\n");
    return 1;
  }

  const keyvane::CommandContext context{{keyvane::APP_IDENTIFIER}, keyvane::thread_executor()};
  const std::vector<std::string> alone = {tool, "status", "--json"};
  const std::vector<std::string> invoke = {KEYVANE_BENCH_INVOKE, "tailscale_status"};
  std::vector<double> tool_ms, table_ms, invoke_ms;
  for (int round = -5; round < rounds; ++round) {  // five rounds to warm up, not counted
    const double a = time_ms([&] { return run_alone(alone); });
    const double b = time_ms([&] { return through_table(context); });
    const double c = time_ms([&] { return run_alone(invoke); });
    if (round < 0) continue;
    tool_ms.push_back(a);
    table_ms.push_back(b);
    invoke_ms.push_back(c);
  }
  std::filesystem::remove_all(state);

  const double floor = median_ms(tool_ms);
  std::printf("tailscale_status latency, %d alternating rounds (medians)\n", rounds);
  std::printf("  %-28s %8.2f ms\n", "the fake tool alone", floor);
  std::printf("  %-28s %8.2f ms  %5.2fx\n", "through the command table", median_ms(table_ms),
              median_ms(table_ms) / floor);
  std::printf("  %-28s %8.2f ms  %5.2fx\n", "through keyvane-invoke", median_ms(invoke_ms),
              median_ms(invoke_ms) / floor);
  return 0;
}
