// The three commands end to end through the real runner, against the fake tools.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/build_config.hpp"
#include "tailscale/tailscale.hpp"
#include "tailscale_test_support.hpp"

namespace keyvane {
namespace {

using namespace std::chrono_literals;

// The build passes in the path of the fake tool, so most tests here start a real process that
// never touches an installed Tailscale.
const std::string kFake = KEYVANE_FAKE_TAILSCALE;
const std::string kStatefulFolder = KEYVANE_STATEFUL_TAILSCALE_DIR;
// The leading newline separates the tip from the tool's own text: "failed\n" followed by kTip
// leaves one blank line between the two.
const std::string kTip = "\n" + permission_tip();

// Turns the callback-style commands into calls that return their outcome, and points
// XDG_RUNTIME_DIR at a private folder. Tests check that this folder is empty after a join, which
// shows that no key file was left on disk.
class Commands : public testing::FakeToolTest {
 protected:
  // Tests with a table of cases also call this by hand, because gtest runs it just once per test
  // body. It has to stay repeatable: runtime_ is a member, so the folder is the same one each
  // time.
  void SetUp() override {
    FakeToolTest::SetUp();
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
  }
  std::expected<std::string, std::string> connect(const std::string& key, const ToolSeams& seams) {
    return testing::await<std::string>(
        [&](TextDone done) { connect_key(key, thread_executor(), done, seams); });
  }
  std::expected<std::string, std::string> leave(const ToolSeams& seams) {
    return testing::await<std::string>(
        [&](TextDone done) { disconnect(thread_executor(), done, seams); });
  }
  std::expected<TailscaleStatus, std::string> status(const ToolSeams& seams) {
    return testing::await<TailscaleStatus>(
        [&](StatusDone done) { tailscale_status(thread_executor(), done, seams); });
  }
  testing::TempDir runtime_;
};

// A real run with a short limit in place of the constants.
ToolSeams fake_with_limit(std::chrono::seconds limit) {
  ToolSeams seams = testing::fake_tool(kFake);
  // The caller's own limit arrives as the unnamed third parameter and is dropped in favour of the
  // captured one. The capture is by value because the returned seams outlive this function's
  // parameter.
  seams.run = [limit](const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds,
                      const StartExtras& extras) { return run_cli(program, args, limit, extras); };
  return seams;
}

TEST_F(Commands, ConnectHandsTheKeyOverOnStandardInputAlone) {
  // Each pair holds the key as handed over and the key as the tool reads it. Inner spaces and
  // quotes survive, while white space at either end goes, including the no-break space written
  // here as the bytes C2 A0.
  const std::pair<std::string, std::string> keys[] = {
      {"tskey-auth-k1 with \"double\" and 'single' quotes",
       "tskey-auth-k1 with \"double\" and 'single' quotes"},
      {" \tleading and trailing\n\xC2\xA0", "leading and trailing"},
      {"tskey-plain", "tskey-plain"},
  };
  for (const auto& [key, read] : keys) {
    SCOPED_TRACE(key);
    // With ECHO set the fake prints a JSON report of how it was started, and connect returns that
    // text as its outcome.
    fake({{"ECHO", "1"}});
    auto outcome = connect(key, testing::fake_tool(kFake));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto report = nlohmann::json::parse(*outcome);
    // The argument names standard input and not the key, since other processes on the machine can
    // usually read a command line.
    EXPECT_EQ(report["args"].get<std::vector<std::string>>(),
              (std::vector<std::string>{"up", "--auth-key=file:/dev/stdin",
                                        std::string("--login-server=") + LOGIN_SERVER_URL}));
    // Linux names a pipe like pipe:[12345] with a number that changes from run to run, so just the
    // prefix is compared.
    EXPECT_TRUE(report["stdin"].get<std::string>().starts_with("pipe:")) << report["stdin"];
    EXPECT_EQ(report["keyFiles"][0]["contents"], key) << "the pipe holds the key and ends";
    EXPECT_EQ(report["keyFiles"][0]["key"], read) << "what the tool takes from it";
    // Nothing but the three standard descriptors reaches the tool; a leaked write end of the key
    // pipe, for one, would keep its reader from seeing the end of input.
    EXPECT_EQ(report["fds"], nlohmann::json::array({0, 1, 2}));
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
  }
}

// A leave has no key to hand over. With the null device as input, a tool that reads gets end of
// file at once instead of waiting on the terminal the tests were started from.
TEST_F(Commands, StatusAndLeaveKeepTheNullDeviceForInput) {
  fake({{"ECHO", "1"}});
  auto left = leave(testing::fake_tool(kFake));
  ASSERT_TRUE(left.has_value()) << left.error();
  EXPECT_EQ(nlohmann::json::parse(*left)["stdin"], "/dev/null");
}

// An empty key is written as a bare "--auth-key=" instead of the file:/dev/stdin form, so the fake
// finds no key file to report.
TEST_F(Commands, ConnectPassesAnEmptyKeyAsIs) {
  fake({{"ECHO", "1"}});
  auto outcome = connect("", testing::fake_tool(kFake));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const auto report = nlohmann::json::parse(*outcome);
  EXPECT_EQ(report["args"].get<std::vector<std::string>>(),
            (std::vector<std::string>{
                "up", "--auth-key=", std::string("--login-server=") + LOGIN_SERVER_URL}));
  EXPECT_TRUE(report["keyFiles"].empty());
}

// Covers three ways a join can fail: stopped at the limit, refused with a message, and killed by a
// signal. The tool's own message is passed on with its newline, and when it printed nothing the
// exit status takes its place.
TEST_F(Commands, ConnectLeavesNothingBehindWhenTheToolHangsOrFails) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"hangs", {{"HANG", "1"}}, "tailscale up did not finish within 1s and was stopped."},
      {"refuses",
       {{"STDERR", "backend error: invalid key: x\n"}, {"EXIT", "1"}},
       "backend error: invalid key: x\n"},
      {"killed", {{"SIGNAL", "9"}}, "tailscale exited with signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the fixture's initial state, so that settings such as HANG are not
    // meant to carry over into the next one.
    SetUp();
    fake(c.settings);
    EXPECT_EQ(connect("tskey-secret", fake_with_limit(1s)), std::unexpected(c.error));
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
  }
}

TEST_F(Commands, JudgeRealRunsOfTheTool) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::expected<std::string, std::string> result;
  };
  // On success the tool's text is returned, or "Disconnected." if it is blank. On failure stderr
  // is shown first, then stdout, then the exit status. The tip depends on both streams and ignores
  // case: "OPERATION NOT PERMITTED" on stdout adds it even though the message shown is "failed\n"
  // from stderr. A timeout replaces all output, so the "permission denied" printed before it earns
  // no tip.
  const std::vector<Case> cases = {
      {"silent", {}, "Disconnected."},
      {"white space only", {{"STDOUT", " \n"}, {"STDERR", "\t"}}, "Disconnected."},
      {"already stopped",
       {{"STDERR", "Tailscale was already stopped.\n"}},
       "Tailscale was already stopped.\n"},
      {"exit 1, white space only",
       {{"STDOUT", "\n"}, {"EXIT", "1"}},
       std::unexpected("tailscale exited with exit code: 1")},
      {"access denied on stderr",
       {{"STDERR", "Access denied: prefs write access denied\n"}, {"EXIT", "1"}},
       std::unexpected("Access denied: prefs write access denied\n" + kTip)},
      {"upper case on stdout, other text on stderr",
       {{"STDOUT", "OPERATION NOT PERMITTED"}, {"STDERR", "failed\n"}, {"EXIT", "1"}},
       std::unexpected("failed\n" + kTip)},
      {"mixed case on stdout only",
       {{"STDOUT", "Must Be Run As Root\n"}, {"EXIT", "1"}},
       std::unexpected("Must Be Run As Root\n" + kTip)},
      {"invalid UTF-8 shown with replacements",
       {{"STDERR", "bad \xFF byte\n"}, {"EXIT", "1"}},
       std::unexpected("bad \xEF\xBF\xBD byte\n")},
      {"timed out, never a tip",
       {{"STDERR", "permission denied"}, {"HANG", "1"}},
       std::unexpected("tailscale down did not finish within 1s and was stopped.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake(c.settings);
    EXPECT_EQ(leave(fake_with_limit(1s)), c.result);
  }
}

// A failed run still yields a TailscaleStatus, with the state "Unavailable" and the reason in its
// last field, so callers find these failures in the record and not in the unexpected branch.
TEST_F(Commands, StatusFoldsEveryRunIntoTheRecord) {
  // DNSName carries the trailing dot of a fully qualified name. The record drops it:
  // "host.example.ts.net." becomes "host.example.ts.net".
  const std::string report =
      "{\n  \"BackendState\": \"Running\",\n  \"CurrentTailnet\": {\"Name\": \"example.ts.net\"},\n"
      "  \"Self\": {\"DNSName\": \"host.example.ts.net.\", \"TailscaleIPs\": [\"100.64.0.1\", "
      "\"fd7a:115c:a1e0::1\"]}\n}";
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    TailscaleStatus status;
  };
  // A readable report counts even with exit code 1. A run stopped at its limit does not, although
  // the same full report was already on stdout.
  const std::vector<Case> cases = {
      {"report, exit 1",
       {{"STDOUT", report}, {"EXIT", "1"}},
       {"Running",
        "example.ts.net",
        "host.example.ts.net",
        {"100.64.0.1", "fd7a:115c:a1e0::1"},
        std::nullopt}},
      {"no daemon",
       {{"STDERR", "failed to connect to local tailscaled\n"}, {"EXIT", "1"}},
       {"Unavailable", std::nullopt, std::nullopt, {}, "failed to connect to local tailscaled\n"}},
      {"nothing printed",
       {},
       {"Unavailable", std::nullopt, std::nullopt, {}, "could not read Tailscale status."}},
      {"hangs",
       {{"STDOUT", report}, {"HANG", "1"}},
       {"Unavailable",
        std::nullopt,
        std::nullopt,
        {},
        "tailscale status did not finish within 1s and was stopped."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake(c.settings);
    EXPECT_EQ(status(fake_with_limit(1s)), c.status);
  }

  // A program that cannot be started at all ends in the same record; os error 2 is ENOENT.
  EXPECT_EQ(status(testing::fake_tool("/nonexistent/tailscale")),
            (TailscaleStatus{"Unavailable",
                             std::nullopt,
                             std::nullopt,
                             {},
                             "could not run the Tailscale CLI (No such file or directory (os "
                             "error 2)). Is Tailscale installed on this machine?"}));
}

// Declared ahead because the next test polls with it, while the body stands further down.
std::string read_text(const std::filesystem::path& path);

TEST_F(Commands, CancelJoinStopsTheToolAsItsLimitDoesAndOnlyThen) {
  EXPECT_FALSE(cancel_join()) << "nothing is under way yet";

  // The tool leaves a child behind and hangs, so only stopping its whole group ends the run.
  testing::TempDir dir;
  const auto pid_file = dir.path() / "lingering";
  // LINGER names the file that receives the child's process id, so text in that file also shows
  // that the tool is running.
  fake({{"HANG", "1"}, {"LINGER", pid_file.string()}});
  // Shared between the test and the callback: a failed ASSERT returns early, and the callback may
  // still set the promise after that.
  auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto joined = promise->get_future();
  // Called directly because connect() would block until the outcome, and the cancel has to come
  // while the run is under way. The 60s limit lies well beyond the 20s wait below, so an end
  // within that wait is the cancel's doing.
  connect_key(
      "tskey-secret", thread_executor(),
      [promise](std::expected<std::string, std::string> outcome) {
        promise->set_value(std::move(outcome));
      },
      fake_with_limit(60s));
  std::string pid_text;
  // Waits at most 400 times 25ms, about 10s, for the process id to appear.
  for (int attempt = 0; attempt < 400 && pid_text.empty(); ++attempt) {
    std::this_thread::sleep_for(25ms);
    pid_text = read_text(pid_file);
  }
  ASSERT_FALSE(pid_text.empty()) << "the tool never started";
  const pid_t lingering = std::stoi(pid_text);

  // True means that a join was there to be stopped; the outcome itself still arrives through the
  // callback.
  EXPECT_TRUE(cancel_join());
  ASSERT_EQ(joined.wait_for(20s), std::future_status::ready) << "the cancel did not stop the run";
  EXPECT_EQ(joined.get(), std::unexpected(std::string("Join cancelled.")));
  // The child has to be gone as well, which ending the tool's own process alone would not achieve.
  EXPECT_TRUE(testing::process_ended(lingering));
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.path())) << "the key file stayed";
  EXPECT_FALSE(cancel_join()) << "the cancelled join is still listed";

  // A join that has ended keeps its outcome; leaves are never cancelled.
  SetUp();
  // This join has already told its outcome when connect returns, so the cancel after it finds
  // nothing to stop.
  EXPECT_EQ(connect("tskey-secret", testing::fake_tool(kFake)), "Connected successfully.");
  EXPECT_FALSE(cancel_join());
}

TEST_F(Commands, CancelJoinReachesAJoinStillWaitingForAWorker) {
  std::vector<Job> waiting;
  // Stores each job instead of running it, so the test decides when a worker would pick it up.
  const Executor later = [&](Job job) { waiting.push_back(std::move(job)); };
  bool ran = false;
  ToolSeams seams = testing::fake_tool(kFake);
  seams.run = [&](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                  const StartExtras&) -> std::expected<CliOutput, std::string> {
    ran = true;
    return CliOutput{"", "", "exit code: 0", true};
  };
  std::optional<std::expected<std::string, std::string>> outcome;
  connect_key(
      "tskey-secret", later, [&](auto result) { outcome = std::move(result); }, seams);
  // The job has not started, yet the cancel finds it: connect_key has to list a join before a
  // worker runs it.
  EXPECT_TRUE(cancel_join());
  ASSERT_EQ(waiting.size(), 1u);
  // Runs the job on this thread. It has to notice the earlier cancel and report it without calling
  // seams.run.
  waiting.front()();
  EXPECT_FALSE(ran) << "the tool started after the cancel";
  EXPECT_EQ(outcome, std::unexpected(std::string("Join cancelled.")));
  waiting.clear();
  EXPECT_FALSE(cancel_join());
}

// The page may press Cancel the moment it hears a join's outcome: by then the join must be gone,
// or the press would be told something was stopped.
TEST_F(Commands, AJoinHasLeftTheListBeforeItsOutcomeIsTold) {
  std::vector<Job> waiting;
  const Executor later = [&](Job job) { waiting.push_back(std::move(job)); };
  ToolSeams seams = testing::fake_tool(kFake);
  seams.run = [](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                 const StartExtras&) -> std::expected<CliOutput, std::string> {
    return CliOutput{"", "", "exit code: 0", true};
  };
  // Empty until the callback runs, so the comparison below also fails if the outcome is never
  // told.
  std::optional<bool> cancelled_on_reply;
  // The callback calls cancel_join from inside the job, so connect_key must not hold anything that
  // cancel_join waits for while it tells the outcome.
  connect_key(
      "tskey-secret", later, [&](auto) { cancelled_on_reply = cancel_join(); }, seams);
  ASSERT_EQ(waiting.size(), 1u);
  waiting.front()();
  EXPECT_EQ(cancelled_on_reply, false) << "the ended join was still listed as its outcome was told";
  waiting.clear();
}

// A file that cannot be opened gives an empty string and no error; the polling loop above relies
// on this until the process id is written.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stateful fake that end-to-end runs put first on PATH, found here the same way.
TEST_F(Commands, JoinAndLeaveAgainstTheStatefulFake) {
  testing::TempDir state;
  // Every command starts a new process, so the fake keeps its state in this folder from one call
  // to the next.
  env_.set(fake::kStateDir, state.path().string());
  // PATH holds this one folder, so the bare name "tailscale" below cannot resolve to an installed
  // tool.
  env_.set("PATH", kStatefulFolder);
  const ToolSeams seams = testing::fake_tool("tailscale");
  const std::string key = "tskey-auth-kAbC \"quoted\" secret";

  // Before the first join the tailnet is absent, while the host name is present but empty; the
  // record keeps the two apart.
  EXPECT_EQ(status(seams), (TailscaleStatus{"NeedsLogin", std::nullopt, "", {}, std::nullopt}));
  EXPECT_EQ(connect("bad-key", seams),
            std::unexpected("backend error: invalid key: unable to validate API key\n"));
  // The key goes in with a space before it and a newline after it, and state.json must show it
  // without either.
  EXPECT_EQ(connect(" " + key + "\n", seams), "Connected successfully.");
  EXPECT_EQ(status(seams), (TailscaleStatus{"Running",
                                            "example.ts.net",
                                            "keyvane-test.example.ts.net",
                                            {"100.64.0.7", "fd7a:115c:a1e0::7"},
                                            std::nullopt}));
  const auto saved = nlohmann::json::parse(read_text(state.path() / "state.json"));
  EXPECT_EQ(saved["authKey"], key);
  EXPECT_EQ(saved["loginServer"], LOGIN_SERVER_URL);

  EXPECT_EQ(leave(seams), "Disconnected.");
  EXPECT_EQ(status(seams).value().state, "Stopped");
  // The second leave also succeeds, but now the tool has something to say and its text replaces
  // the default "Disconnected.".
  EXPECT_EQ(leave(seams), "Tailscale was already stopped.\n");

  env_.set(fake::kDeny, "1");
  auto denied = connect(key, seams);
  ASSERT_FALSE(denied.has_value());
  EXPECT_TRUE(denied.error().starts_with("Access denied: prefs write access denied\n"));
  EXPECT_TRUE(denied.error().ends_with(kTip));
  // The word "secret" is part of the key, so searching for it shows whether the key leaked into
  // the message.
  EXPECT_EQ(denied.error().find("secret"), std::string::npos);

  // The status command still returns a value here; the tool's complaint is in the record's error
  // field.
  env_.set(fake::kDaemon, "stopped");
  EXPECT_EQ(status(seams).value().error,
            "failed to connect to local tailscaled; it doesn't appear to be running (sudo "
            "systemctl start tailscaled ?)\n");

  // The fake's call log must not hold the key either.
  EXPECT_EQ(read_text(state.path() / "calls.jsonl").find("secret"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
}

}  // namespace
}  // namespace keyvane
