#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../fakes/fake_settings.hpp"
#include "tailscale/tailscale.hpp"
#include "temp_env.hpp"

namespace keyvane::testing {

inline int open_descriptor_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own
}

// Abandoned readers close their pipes on their own thread, a moment after the run returns.
inline bool descriptors_settle_to(int expected) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (open_descriptor_count() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// True when this process has no child at all, ended or running.
inline bool has_no_children() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// True once `pid` has ended (gone, or a zombie nobody has reaped yet), waiting up to 5 s.
inline bool process_ended(pid_t pid) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty() || text.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Runs one asynchronous command and waits for its single completion.
template <typename T, typename Start>
std::expected<T, std::string> await(Start start) {
  auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
  auto future = promise->get_future();
  start(
      [promise](std::expected<T, std::string> outcome) { promise->set_value(std::move(outcome)); });
  return future.get();
}

// A test that drives the fake tool: every KEYVANE_FAKE_* setting starts out unset, so cases
// cannot leak into each other; calling SetUp() again clears them between the rows of a table.
class FakeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string_view name : keyvane::fake::kAll) env_.unset(std::string(name));
  }
  // {"STDOUT", "text"} sets KEYVANE_FAKE_STDOUT=text; a name no fake reads fails the test.
  void fake(const std::map<std::string, std::string>& settings) {
    for (const auto& [name, value] : settings) {
      const std::string full = std::string(keyvane::fake::kPrefix) + name;
      if (!keyvane::fake::is_setting(full)) ADD_FAILURE() << full << " is read by no fake tool";
      env_.set(full, value);
    }
  }
  ScopedEnv env_;
};

// Stands in for the machine's answers: each "status" run prints the next of `reports` (the
// last one again once they run out) and every other run goes on to `other`. `runs`, when
// given, collects every run's arguments in order.
inline ToolSeams with_reports(ToolSeams other, std::vector<std::string> reports,
                              std::shared_ptr<std::vector<std::vector<std::string>>> runs = {}) {
  auto left = std::make_shared<std::vector<std::string>>(std::move(reports));
  auto mutex = std::make_shared<std::mutex>();
  ToolSeams seams = other;
  seams.run = [other, left, mutex, runs](
                  const std::string& program, const std::vector<std::string>& args,
                  std::chrono::seconds limit,
                  const StartExtras& extras) -> std::expected<CliOutput, std::string> {
    {
      std::lock_guard lock(*mutex);
      if (runs) runs->push_back(args);
      if (!args.empty() && args[0] == "status" && !left->empty()) {
        std::string report = left->front();
        if (left->size() > 1) left->erase(left->begin());
        return CliOutput{report, "", "exit code: 0", true};
      }
    }
    return other.run(program, args, limit, extras);
  };
  return seams;
}

// Reports as the tool prints them: a machine that never joined, and one on the network as
// `user` (user id 3, node "7").
inline const std::string kFreshReport = R"({"BackendState":"NeedsLogin","Self":{"UserID":0}})";
inline std::string running_report(const std::string& user) {
  return R"({"BackendState":"Running","HaveNodeKey":true,"CurrentTailnet":{"Name":"t"},)"
         R"("Self":{"ID":"7","HostName":"laptop","UserID":3},"User":{"3":{"LoginName":")" +
         user + R"("}}})";
}

inline ToolSeams fake_tool(const std::string& program) {
  ToolSeams seams;
  seams.locate = [program] { return program; };
  return seams;
}

}  // namespace keyvane::testing
