// keyvane-invoke is the scripted face of the command table: same table, same handlers, same
// data folder. These cases run the real binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "../support/tailscale_test_support.hpp"
#include "../support/temp_env.hpp"
#include "common/json.hpp"

extern char** environ;

namespace keyvane {
namespace {

using testing::TempDir;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the driver with a private data folder; `input` goes to its standard input. `launcher`
// comes between the environment and the driver (e.g. a program that execs it).
Outcome invoke(const TempDir& data, const std::vector<std::string>& args,
               const std::string& input = "", const std::string& launcher = "") {
  TempDir io;
  std::string command =
      "XDG_DATA_HOME='" + data.path().string() + "' " + launcher + KEYVANE_INVOKE_PATH;
  for (const auto& a : args) command += " '" + a + "'";  // test arguments hold no quote
  std::ofstream(io.path() / "in") << input;
  command += " <'" + (io.path() / "in").string() + "' >'" + (io.path() / "out").string() + "' 2>'" +
             (io.path() / "err").string() + "'";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(io.path() / "out"),
          testing::read_file(io.path() / "err")};
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // exact standard output; empty means "check only the status"
};

TEST(KeyvaneInvoke, RepliesAsOneJsonLine) {
  const std::vector<Case> cases = {
      {{"load_store"}, 0, "{\"ok\":{\"groups\":[]}}\n"},
      {{"load_store", "{\"extra\":1}"}, 0, "{\"ok\":{\"groups\":[]}}\n"},
      {{"nope"}, 1, "{\"error\":\"Command nope not found\"}\n"},
      {{"Load_store"}, 1, "{\"error\":\"Command Load_store not found\"}\n"},
      {{"save_store"},
       1,
       "{\"error\":\"invalid args `store` for command `save_store`: command save_store missing "
       "required key store\"}\n"},
      {{"connect_key", "{\"authKey\":5}"},
       1,
       "{\"error\":\"invalid args `authKey` for command `connect_key`: invalid type: integer "
       "`5`, expected a string\"}\n"},
      {{"save_store", "{\"store\":{\"groups\":[]}}"}, 0, "{\"ok\":null}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    TempDir data;
    auto got = invoke(data, c.args);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(KeyvaneInvoke, UsageErrorsExitTwoWithAMessage) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{},
                                             {"load_store", "[]"},
                                             {"load_store", "\"x\""},
                                             {"load_store", "{"},
                                             {"load_store", "{}", "extra"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.back());
    TempDir data;
    auto got = invoke(data, args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("usage: keyvane-invoke"), std::string::npos) << got.err;
  }
}

TEST(KeyvaneInvoke, ReadsALargeCatalogueFromStandardInputAndKeepsIt) {
  Json groups = Json::array();
  for (int g = 0; g < 300; ++g) {
    Json keys = Json::array();
    for (int k = 0; k < 10; ++k) {
      keys.push_back({{"id", "k" + std::to_string(g) + "-" + std::to_string(k)},
                      {"name", "key \"" + std::to_string(k) + "\"\t\u00e9"},
                      {"authKey", "hskey-auth-" + std::string(40, 'a' + k)}});
    }
    groups.push_back(
        {{"id", "g" + std::to_string(g)}, {"name", "group/" + std::to_string(g)}, {"keys", keys}});
  }
  Json store = {{"groups", groups}};
  std::string args = Json{{"store", store}}.dump();
  ASSERT_GT(args.size(), 300'000u) << "the point is a catalogue beyond one argument's size";

  TempDir data;
  auto saved = invoke(data, {"save_store", "-"}, args);
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  auto loaded = invoke(data, {"load_store"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, (Json{{"ok", store}}.dump() + "\n"));
}

// The copies a save writes before moving one into place, in the catalogue's folder.
std::vector<std::filesystem::path> copies_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().filename().string().starts_with(".store.json.")) found.push_back(entry);
  }
  return found;
}

// A copy holds the whole catalogue, keys included: a driver ended while it writes one takes it
// along.
TEST(KeyvaneInvoke, AnExitSignalDuringASaveLeavesNoCopyBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    TempDir data;
    const std::filesystem::path folder = data.path() / APP_IDENTIFIER;
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path().string());
    // Every flush takes long, as on a slow disk, so the signal comes while the copy is there.
    env.set("LD_PRELOAD", KEYVANE_FAULT_INJECT);
    env.set("ASAN_OPTIONS", "verify_asan_link_order=0");
    env.set("KEYVANE_FAULT_FSYNC_MS", "3000");
    std::string words[] = {KEYVANE_INVOKE_PATH, "save_store",
                           R"({"store":{"groups":[{"id":"g","name":"G","keys":[]}]}})"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    pid_t driver = -1;
    ASSERT_EQ(::posix_spawn(&driver, argv[0], nullptr, nullptr, argv, environ), 0);
    for (int attempt = 0; attempt < 400 && copies_in(folder).empty(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(copies_in(folder).empty()) << "the save never began";
    ::kill(driver, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(driver, &status, 0), driver);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(copies_in(folder), std::vector<std::filesystem::path>{});
  }
}

// A folder holding the fake tool as `tailscale`, for PATH.
class FakeToolOnPath : public testing::FakeToolTest {
 protected:
  void SetUp() override {
    if (testing::real_tailscale_installed()) GTEST_SKIP() << "a real tailscale is installed";
    FakeToolTest::SetUp();
    std::filesystem::create_symlink(KEYVANE_FAKE_TAILSCALE, bin_.path() / "tailscale");
    env_.set("PATH", bin_.path().string());
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
  }
  TempDir bin_;
  TempDir runtime_;
  TempDir data_;
};

TEST_F(FakeToolOnPath, RunsTheToolThoughItsParentLeftSigchldIgnored) {
  fake({{"STDOUT", R"({"BackendState":"Running"})"}});
  auto got = invoke(data_, {"tailscale_status"}, "", "/usr/bin/env --ignore-signal=CHLD ");
  ASSERT_EQ(got.status, 0) << got.out << got.err;
  const auto reply = Json::parse(got.out);
  EXPECT_EQ(reply["ok"]["state"], "Running") << got.out;
  EXPECT_EQ(reply["ok"]["error"], nullptr) << got.out;
}

// The first child of `parent`, waiting up to 10 s for one to appear; -1 when none did.
// The first argument a process was started with, "" once it has gone.
std::string first_argument(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string program, first;
  std::getline(in, program, '\0');
  std::getline(in, first, '\0');
  return first;
}

// A child of `parent` started as "tool RUN ..." (any run when `run` is empty).
pid_t child_of(pid_t parent, const std::string& run = "") {
  for (int attempt = 0; attempt < 400; ++attempt) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that ends between the listing and the read fails the read with ESRCH,
      // which getline reports as a failed read rather than throwing.
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent &&
          (run.empty() || first_argument(name) == run)) {
        return std::stoi(name);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

// Starts the driver on `words` against a tool that never ends, sends it `signal` once the tool
// has started (after `while_running`), and returns the tool and how the driver ended.
struct Signalled {
  pid_t tool = -1;
  int status = 0;
};
Signalled signal_during_run(
    std::vector<std::string> words, int signal, const std::function<void()>& while_running = [] {},
    const std::string& run = "") {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t driver = -1;
  EXPECT_EQ(::posix_spawn(&driver, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  Signalled got;
  if (driver < 0) return got;
  got.tool = child_of(driver, run);
  EXPECT_GT(got.tool, 0) << "the tool never started";
  while_running();
  ::kill(driver, signal);

  pid_t ended = 0;
  for (int attempt = 0; attempt < 800 && ended == 0; ++attempt) {
    ended = ::waitpid(driver, &got.status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (ended == 0) {
    ::kill(driver, SIGKILL);
    ::waitpid(driver, &got.status, 0);
    ADD_FAILURE() << "the driver did not end";
  }
  return got;
}

// While it lives, this process adopts the orphans of the processes it started: a tool the
// driver leaves behind becomes its child, whose end it can wait for and read.
struct AdoptOrphans {
  AdoptOrphans() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  AdoptOrphans(const AdoptOrphans&) = delete;
  AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

// Whether `tool`, adopted once its driver ended, was still running then: it is sent SIGUSR2
// and waited for. Which signal ends a process is settled when the first one is sent, so a tool
// the driver stopped before it ended reports the driver's signal, however late it dies.
bool ran_on_until_stopped(pid_t tool) {
  ::kill(tool, SIGUSR2);
  int status = 0;
  if (::waitpid(tool, &status, 0) != tool) {
    ADD_FAILURE() << "the tool was not left to this process";
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2;
}

// A service manager's SIGTERM, or a terminal closing (SIGHUP), ends the driver and leaves the
// join, whose tool has its key, to finish; Ctrl+C (SIGINT) means stop, and cancels the join as
// Cancel does in the window: its tool is stopped before the driver ends.
TEST_F(FakeToolOnPath, AnExitSignalDuringAJoinEndsTheDriverAndOnlyAnInterruptCancelsTheJoin) {
  const AdoptOrphans adopt;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    // Only `up` hangs: a cancelled join stops the service with `down`, which ends at once.
    fake({{"HANG", "up"}, {"STATUS", testing::kFreshReport}});
    env_.set("XDG_DATA_HOME", data_.path().string());
    const auto got = signal_during_run(
        {KEYVANE_INVOKE_PATH, "connect_key", R"({"authKey":"tskey-auth-secret"})"}, signal,
        [&] {
          EXPECT_TRUE(std::filesystem::is_empty(runtime_.path())) << "the key went through a file";
        },
        "up");
    ASSERT_GT(got.tool, 0);
    EXPECT_TRUE(WIFSIGNALED(got.status) && WTERMSIG(got.status) == signal) << got.status;
    if (signal == SIGINT) {
      EXPECT_TRUE(testing::process_ended(got.tool)) << "the join was left running";
      ::waitpid(got.tool, nullptr, WNOHANG);  // in case it was left to this process
    } else {
      // The join is the tool's to finish; this one would hang for ever, so the test ends it.
      EXPECT_TRUE(ran_on_until_stopped(got.tool)) << "the join was cut off";
    }
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
  }
}

// The run the signal stops answers before the process has ended; that answer is not the
// command's outcome, and the driver still ends as the signal ends it.
TEST_F(FakeToolOnPath, AnExitSignalThatStopsARunEndsTheDriverAsTheSignalWould) {
  fake({{"HANG", "1"}});
  env_.set("XDG_DATA_HOME", data_.path().string());
  const auto got = signal_during_run({KEYVANE_INVOKE_PATH, "tailscale_status"}, SIGTERM);
  ASSERT_GT(got.tool, 0);
  EXPECT_TRUE(WIFSIGNALED(got.status) && WTERMSIG(got.status) == SIGTERM) << got.status;
  EXPECT_TRUE(testing::process_ended(got.tool)) << "the status run outlived the driver";
}

}  // namespace
}  // namespace keyvane
