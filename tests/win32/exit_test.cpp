// The way out on Windows: a join is left to finish on its own with its key file, which goes
// when the join ends, and nothing starts afterwards. A program of its own, since the way out
// cannot be taken back.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "../fakes/fake_settings.hpp"
#include "tailscale/tailscale.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a child of this process is running: the join's `up`, once its look at the status
// has ended.
bool has_running_child() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
       more = ::Process32NextW(snapshot, &entry)) {
    found = entry.th32ParentProcessID == ::GetCurrentProcessId();
  }
  ::CloseHandle(snapshot);
  return found;
}

TEST(WayOut, LeavesAJoinRunningWithItsKeyFileUntilItEndsAndRefusesNewRuns) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string fake =
      narrow((fs::path(std::wstring(self, length)).parent_path() / "fake-tailscale.exe").native());
  testing::ScopedEnv env;
  env.set(keyvane::fake::kHang, "1");
  env.set(keyvane::fake::kStatus, R"({"BackendState":"NeedsLogin"})");
  ToolSeams seams;
  seams.locate = [fake] { return fake; };
  // The join's own limit, short, is what ends the hanging tool here.
  seams.run = [](const std::string& program, const std::vector<std::string>& args,
                 std::chrono::seconds,
                 const StartExtras& extras) { return run_cli(program, args, 4s, extras); };

  // The key file is the only one this process makes, so its folder is the newest keyvane-*.
  const fs::path temp = fs::temp_directory_path();
  auto key_folders = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("keyvane-") && !name.starts_with("keyvane-test-") &&
          !name.starts_with("keyvane-wine-") && fs::exists(entry.path() / "auth-key")) {
        found.push_back(entry.path());
      }
    }
    return found;
  };
  const auto before = key_folders();

  std::promise<std::expected<std::string, std::string>> replied;
  const auto started = std::chrono::steady_clock::now();
  connect_key(
      "hskey-auth-secret", thread_executor(),
      [&](std::expected<std::string, std::string> outcome) {
        replied.set_value(std::move(outcome));
      },
      seams);
  std::vector<fs::path> during;
  for (int attempt = 0; attempt < 200 && during.size() <= before.size(); ++attempt) {
    std::this_thread::sleep_for(25ms);
    during = key_folders();
  }
  ASSERT_EQ(during.size(), before.size() + 1) << "the join never wrote its key file";
  // The way out refuses a tool not started yet; this join's has to be under way.
  bool started_tool = false;
  for (int attempt = 0; attempt < 200 && !started_tool; ++attempt) {
    started_tool = has_running_child();
    if (!started_tool) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(started_tool) << "the join's tool never started";

  // The tool may not have read its key yet.
  stop_tool_runs();
  EXPECT_EQ(key_folders().size(), before.size() + 1) << "the key file went before the join ended";
  auto reply = replied.get_future();
  EXPECT_EQ(reply.wait_for(1s), std::future_status::timeout) << "the join was cut off";
  ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
  // Past its limit a join stops the service, which the way out no longer lets it start.
  EXPECT_EQ(reply.get(),
            std::unexpected(std::string(
                "tailscale up did not finish within 4s and was stopped. Tailscale could not be "
                "stopped, so it may still finish the join later: could not run the Tailscale CLI "
                "(the program is closing). Is Tailscale installed on this machine?")));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(key_folders().size(), before.size()) << "the key file outlived its join";

  auto later = run_cli(fake, {"status"}, 10s);
  EXPECT_EQ(later, std::unexpected(std::string("could not run the Tailscale CLI (the program is "
                                               "closing). Is Tailscale installed on this "
                                               "machine?")));
}

}  // namespace
}  // namespace keyvane
