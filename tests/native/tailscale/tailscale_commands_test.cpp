// The three commands end to end through the real runner, against the fake tools.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "../support/tailscale_test_support.hpp"
#include "common/build_config.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {
namespace {

using namespace std::chrono_literals;

const std::string kFake = KEYVANE_FAKE_TAILSCALE;
const std::string kStatefulFolder = KEYVANE_STATEFUL_TAILSCALE_DIR;
// The newline here comes on top of the one that ends the tool's own text, so the tip stands after
// a blank line, as in "failed\n" + kTip.
const std::string kTip = "\n" + permission_tip();

// Turns the callback style of the three commands into plain calls: each helper passes the callback
// that `await` hands it and returns the outcome, so a test can compare it in one line.
class Commands : public testing::FakeToolTest {
 protected:
  // Table tests call this again before each row, so it has to bear repeated calls on one fixture
  // object. `runtime_` is not renewed by it: a file left there by one row is still there for the
  // next.
  void SetUp() override {
    FakeToolTest::SetUp();
    // A private folder that starts out empty lets the tests check afterwards that a join left no
    // file in it.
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
  // The limit the commands ask for is dropped and `limit` used instead, for every run of the tool:
  // a join that times out and then runs `down` meets the same short limit twice. It is captured by
  // value because the seams outlive this call.
  ToolSeams seams = testing::fake_tool(kFake);
  seams.run = [limit](const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds,
                      const StartExtras& extras) { return run_cli(program, args, limit, extras); };
  return seams;
}

TEST_F(Commands, ConnectHandsTheKeyOverOnStandardInputAlone) {
  // First the key given to `connect`, then what the fake takes from its input. The second row
  // loses its outer white space, the no-break space (bytes C2 A0) included, while the raw contents
  // checked below still have it.
  const std::pair<std::string, std::string> keys[] = {
      {"tskey-auth-k1 with \"double\" and 'single' quotes",
       "tskey-auth-k1 with \"double\" and 'single' quotes"},
      {" \tleading and trailing\n\xC2\xA0", "leading and trailing"},
      {"tskey-plain", "tskey-plain"},
  };
  for (const auto& [key, read] : keys) {
    SCOPED_TRACE(key);
    // The report of a running machine matters: together with a key that is not empty it goes with
    // the `--force-reauth` expected below. The test with an empty key shows the same state without
    // that flag.
    fake({{"ECHO", "1"}, {"STATUS", testing::running_report("alice")}});
    auto outcome = connect(key, testing::fake_tool(kFake));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // What the tool printed is the outcome, alone.
    const auto report = nlohmann::json::parse(*outcome);
    // The whole list is compared, order included, so the key cannot turn up in an extra argument,
    // where other processes could read it.
    EXPECT_EQ(report["args"].get<std::vector<std::string>>(),
              (std::vector<std::string>{"up", "--auth-key=file:/dev/stdin",
                                        std::string("--login-server=") + LOGIN_SERVER_URL,
                                        "--force-reauth"}));
    // Only the start is compared, since what follows "pipe:" differs from run to run.
    EXPECT_TRUE(report["stdin"].get<std::string>().starts_with("pipe:")) << report["stdin"];
    EXPECT_EQ(report["keyFiles"][0]["contents"], key) << "the pipe holds the key and ends";
    EXPECT_EQ(report["keyFiles"][0]["key"], read) << "what the tool takes from it";
    // Nothing beyond the three standard descriptors may be inherited. A copy of the pipe's write
    // end in the tool, for one, would keep its input from ever reaching the end.
    EXPECT_EQ(report["fds"], nlohmann::json::array({0, 1, 2}));
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
  }
}

TEST_F(Commands, StatusAndLeaveKeepTheNullDeviceForInput) {
  fake({{"ECHO", "1"}});
  auto left = leave(testing::fake_tool(kFake));
  ASSERT_TRUE(left.has_value()) << left.error();
  // On success `leave` returns what the tool printed, so the fake's echo can be parsed straight
  // from the outcome.
  EXPECT_EQ(nlohmann::json::parse(*left)["stdin"], "/dev/null");
}

TEST_F(Commands, ConnectPassesAnEmptyKeyAsIs) {
  fake({{"ECHO", "1"}, {"STATUS", R"({"BackendState":"Running"})"}});
  auto outcome = connect("", testing::fake_tool(kFake));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const auto report = nlohmann::json::parse(*outcome);
  // No fresh login on a running machine: without a key it would wait for an interactive one.
  EXPECT_EQ(report["args"].get<std::vector<std::string>>(),
            (std::vector<std::string>{
                "up", "--auth-key=", std::string("--login-server=") + LOGIN_SERVER_URL}));
  // With no key the argument is an empty value rather than the path of standard input, so the tool
  // has no file to read.
  EXPECT_TRUE(report["keyFiles"].empty());
}

TEST_F(Commands, ConnectLeavesNothingBehindWhenTheToolHangsOrFails) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::string error;
  };
  // This tool hangs on `down` as well, so the service cannot be stopped after the limit.
  const std::vector<Case> cases = {
      {"hangs",
       {{"HANG", "1"}},
       "tailscale up did not finish within 1s and was stopped. Tailscale could not be stopped, "
       "so it may still finish the join later: tailscale down did not finish within 1s and was "
       "stopped."},
      {"refuses",
       {{"STDERR", "backend error: invalid key: x\n"}, {"EXIT", "1"}},
       "backend error: invalid key: x\n"},
      {"killed", {{"SIGNAL", "9"}}, "tailscale exited with signal: 9 (SIGKILL)"},
  };
  // The "hangs" row takes two limits of 1s, one for `up` and one for the `down` that follows, and
  // its error quotes both. The "killed" row prints nothing, so the signal is told instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake(c.settings);
    // Added to the row's settings, which still decide how the tool ends.
    fake({{"STATUS", testing::kFreshReport}});
    // An expected value equals `std::unexpected` only if it holds an error with the same text, so
    // a join that succeeds fails this check too.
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
  // The rows fix how a run is judged. Success gives the tool's text, or "Disconnected." if there
  // is only white space. Failure prefers stderr to stdout, and falls back to the exit text if both
  // are blank. The tip is looked for in both streams and in any letter case: "OPERATION NOT
  // PERMITTED" on stdout adds it to "failed\n" from stderr. A run that hit its limit gets no tip,
  // whatever it printed.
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
    // The 1s limit holds for every row, so those that do not hang must end within it as well.
    EXPECT_EQ(leave(fake_with_limit(1s)), c.result);
  }
}

TEST_F(Commands, StatusFoldsEveryRunIntoTheRecord) {
  // The DNS name ends in a dot here, as fully qualified names do, and the expected record has it
  // without one.
  const std::string report =
      "{\n  \"BackendState\": \"Running\",\n  \"CurrentTailnet\": {\"Name\": \"example.ts.net\"},\n"
      "  \"Self\": {\"DNSName\": \"host.example.ts.net.\", \"TailscaleIPs\": [\"100.64.0.1\", "
      "\"fd7a:115c:a1e0::1\"]}\n}";
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    TailscaleStatus status;
  };
  // A readable report counts even with exit code 1, yet the same report from a run that hangs is
  // dropped for "Unavailable". Each row gives the first five values of the record; the others keep
  // their defaults.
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
    // Failures arrive inside the record, as its state and error text, so the outcome holds a value
    // in every row.
    EXPECT_EQ(status(fake_with_limit(1s)), c.status);
  }

  // A tool that cannot be started ends in the same kind of record. The path does not exist, hence
  // error 2 from the system.
  EXPECT_EQ(status(testing::fake_tool("/nonexistent/tailscale")),
            (TailscaleStatus{"Unavailable",
                             std::nullopt,
                             std::nullopt,
                             {},
                             "could not run the Tailscale CLI (No such file or directory (os "
                             "error 2)). Is Tailscale installed on this machine?"}));
}

// Declared ahead because the cancel test below needs it before its definition.
std::string read_text(const std::filesystem::path& path);

TEST_F(Commands, CancelJoinStopsTheToolAsItsLimitDoesAndOnlyThen) {
  EXPECT_FALSE(cancel_join()) << "nothing is under way yet";

  // The tool leaves a child behind and hangs, so only stopping its whole group ends the run.
  testing::TempDir dir;
  // The fake's lingering child is known by the process id written here. The file also tells the
  // test that the tool has started.
  const auto pid_file = dir.path() / "lingering";
  fake({{"HANG", "1"}, {"LINGER", pid_file.string()}, {"STATUS", testing::kFreshReport}});
  // A promise cannot be copied, so the callback shares it through a pointer. That also keeps it
  // alive should an assertion end the test body while the join still runs.
  auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto joined = promise->get_future();
  // The `down` that follows is answered without the tool, which would hang on it too.
  auto runs = std::make_shared<std::vector<std::vector<std::string>>>();
  // Far longer than the 20s the test waits for the outcome, so a join that ends in time was ended
  // by the cancel and not by its limit.
  ToolSeams seams = fake_with_limit(60s);
  // `inner` takes a copy of the old runner before the assignment replaces it; calling `seams.run`
  // from within would call this wrapper again.
  seams.run = [inner = seams.run, runs](const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::seconds limit, const StartExtras& extras) {
    // Filled without a lock by the thread that runs the tool. The test reads the list only after
    // `joined.get()`, when the join has made its last run.
    runs->push_back(args);
    if (args[0] == "down")
      return std::expected<CliOutput, std::string>(CliOutput{"", "", "exit code: 0", true});
    return inner(program, args, limit, extras);
  };
  connect_key(
      "tskey-secret", thread_executor(),
      [promise](std::expected<std::string, std::string> outcome) {
        promise->set_value(std::move(outcome));
      },
      seams);
  std::string pid_text;
  // Waits up to 400 times 25ms, 10s in all. Cancelling earlier could catch the join before its
  // tool runs, which is another case with another message.
  for (int attempt = 0; attempt < 400 && pid_text.empty(); ++attempt) {
    std::this_thread::sleep_for(25ms);
    pid_text = read_text(pid_file);
  }
  ASSERT_FALSE(pid_text.empty()) << "the tool never started";
  const pid_t lingering = std::stoi(pid_text);

  EXPECT_TRUE(cancel_join());
  // Checked before `get()`, which has no time limit of its own and would block for as long as the
  // join goes on.
  ASSERT_EQ(joined.wait_for(20s), std::future_status::ready) << "the cancel did not stop the run";
  EXPECT_EQ(joined.get(),
            std::unexpected(std::string("Join cancelled. Tailscale was stopped so that it does "
                                        "not finish the join later.")));
  // The last run was `down`, which is what the "Tailscale was stopped" part of the message rests
  // on.
  EXPECT_EQ(runs->back(), std::vector<std::string>{"down"});
  // This is the tool's child, not the tool: stopping just the process that was started would leave
  // it running.
  EXPECT_TRUE(testing::process_ended(lingering));
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.path())) << "the key file stayed";
  EXPECT_FALSE(cancel_join()) << "the cancelled join is still listed";

  // A join that has ended keeps its outcome; leaves are never cancelled.
  SetUp();
  fake({{"STATUS", R"({"BackendState":"Running"})"}});
  EXPECT_EQ(connect("tskey-secret", testing::fake_tool(kFake)), "Connected successfully.");
  EXPECT_FALSE(cancel_join());
}

TEST_F(Commands, CancelJoinReachesAJoinStillWaitingForAWorker) {
  std::vector<Job> waiting;
  // Keeps the job instead of running it, so the test decides when the worker gets to it.
  // Everything then happens on this thread, within the test body, and capturing locals by
  // reference is enough.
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
  // True although no tool has started: a join can be cancelled from the moment `connect_key`
  // returns.
  EXPECT_TRUE(cancel_join());
  ASSERT_EQ(waiting.size(), 1u);
  // The job still runs and must give an outcome, or the caller would wait for ever. The message
  // lacks the part about stopping Tailscale, since no tool had begun a login.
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
  // Stays empty if the callback is never called, so the comparison with `false` below also proves
  // that the outcome was told.
  std::optional<bool> cancelled_on_reply;
  // `cancel_join` is called from inside the reply itself. If the program held a lock over the
  // callback that `cancel_join` takes too, this would hang.
  connect_key(
      "tskey-secret", later, [&](auto) { cancelled_on_reply = cancel_join(); }, seams);
  ASSERT_EQ(waiting.size(), 1u);
  waiting.front()();
  EXPECT_EQ(cancelled_on_reply, false) << "the ended join was still listed as its outcome was told";
  waiting.clear();
}

// A file that is missing or empty gives an empty string and no error. The loops that wait for a
// file to appear rely on this.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stateful fake that end-to-end runs put first on PATH, found here the same way.
class StatefulCommands : public Commands {
 protected:
  // Each call makes a new state folder, and with it a machine that never joined. PATH becomes the
  // fake's folder alone, so no other `tailscale` can be found through it.
  void SetUp() override {
    Commands::SetUp();
    state_ = std::make_unique<testing::TempDir>();
    env_.set(fake::kStateDir, state_->path().string());
    env_.set("PATH", kStatefulFolder);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool reads it. Keys without "reusable" work once; those with "expired" are refused.
    std::ofstream(state_->path() / "keys.json") << R"({
      "alice-1": {"user": "alice", "reusable": true},
      "alice-2": {"user": "alice", "reusable": true},
      "alice-once": {"user": "alice"},
      "alice-old": {"user": "alice", "reusable": true, "expired": true},
      "bob-1": {"user": "bob", "reusable": true},
      "bob-old": {"user": "bob", "reusable": true, "expired": true}
    })";
  }
  // The tool run by hand, as a user would in a terminal (or another program would).
  std::expected<CliOutput, std::string> by_hand(const std::vector<std::string>& args) {
    // Goes past the commands under test, so nothing is added to the arguments, but works on the
    // same state folder as the joins.
    return run_cli("tailscale", args, 10s);
  }
  std::string login_server() const { return std::string("--login-server=") + LOGIN_SERVER_URL; }
  // One entry for each line of the log, in file order. An entry lists the arguments of a run, so
  // its first element is the subcommand.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> all;
    std::istringstream lines(read_text(state_->path() / "calls.jsonl"));
    for (std::string line; std::getline(lines, line);) all.push_back(nlohmann::json::parse(line));
    return all;
  }
  const ToolSeams seams_ = testing::fake_tool("tailscale");
  std::unique_ptr<testing::TempDir> state_;
};

TEST_F(StatefulCommands, JoinAndLeave) {
  const std::string key = "tskey-auth-kAbC \"quoted\" secret";

  // Before any join the DNS name and node are empty strings, while the network's name and the user
  // are not set at all.
  EXPECT_EQ(
      status(seams_),
      (TailscaleStatus{
          "NeedsLogin", std::nullopt, "", {}, std::nullopt, std::nullopt, "keyvane-test", ""}));
  EXPECT_EQ(connect("bad-key", seams_), std::unexpected("backend error: invalid pre auth key\n"));
  EXPECT_EQ(connect(" " + key + "\n", seams_), "Connected successfully.");
  EXPECT_EQ(status(seams_), (TailscaleStatus{"Running",
                                             "example.ts.net",
                                             "keyvane-test.example.ts.net",
                                             {"100.64.0.7", "fd7a:115c:a1e0::7"},
                                             std::nullopt,
                                             "keyvane-test",
                                             "keyvane-test",
                                             "1"}));
  const auto saved = nlohmann::json::parse(read_text(state_->path() / "state.json"));
  // The key was passed with a space before and a newline after it; what the service stored has
  // neither, and keeps the inner quotes.
  EXPECT_EQ(saved["authKey"], key);
  EXPECT_EQ(saved["controlURL"], LOGIN_SERVER_URL);

  EXPECT_EQ(leave(seams_), "Disconnected.");
  EXPECT_EQ(status(seams_).value().state, "Stopped");
  EXPECT_EQ(leave(seams_), "Tailscale was already stopped.\n");

  env_.set(fake::kDeny, "1");
  auto denied = connect(key, seams_);
  ASSERT_FALSE(denied.has_value());
  EXPECT_TRUE(denied.error().starts_with("Access denied: prefs write access denied\n"));
  EXPECT_TRUE(denied.error().ends_with(kTip));
  // The key ends in "secret", so looking for that word finds the key in an error text or, further
  // down, in the log of calls.
  EXPECT_EQ(denied.error().find("secret"), std::string::npos);

  env_.set(fake::kDaemon, "stopped");
  EXPECT_EQ(status(seams_).value().error,
            "failed to connect to local tailscaled; it doesn't appear to be running (sudo "
            "systemctl start tailscaled ?)\n");

  EXPECT_EQ(read_text(state_->path() / "calls.jsonl").find("secret"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
}

// Each row starts from a machine that never joined, runs its steps, and ends on the user and
// node the machine then is, as its status tells.
TEST_F(StatefulCommands, AJoinIsASwitchToThePickedKey) {
  const std::string expired = "backend error: authkey expired\n";
  // A step with arguments in `by_hand` is a run of the tool; one without is a join with `key`.
  // Only joins have their `result` compared, so `hand` leaves it blank.
  struct Step {
    std::vector<std::string> by_hand;  // a run of the tool outside Keyvane, or a join:
    std::string key;
    std::expected<std::string, std::string> result;
  };
  auto join = [](std::string key, std::expected<std::string, std::string> result) {
    return Step{{}, std::move(key), std::move(result)};
  };
  auto hand = [](std::vector<std::string> args) { return Step{std::move(args), "", ""}; };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string state;
    std::optional<std::string> user;
    std::optional<std::string> node;
  };
  const std::string server = LOGIN_SERVER_URL;
  // Cuts the last character, which takes the address to end in a slash.
  const std::string without_slash = "--login-server=" + server.substr(0, server.size() - 1);
  // Nodes are numbered as users first join, so after alice, bob is "2", and going back to alice
  // gives "1" again with another of her keys. A refused join changes nothing: after alice-1, the
  // expired bob-old leaves the machine as alice on node "1".
  const std::vector<Case> cases = {
      {"fresh machine", {join("alice-1", "Connected successfully.")}, "Running", "alice", "1"},
      {"same user, other key",
       {join("alice-1", "Connected successfully."), join("alice-2", "Connected successfully.")},
       "Running",
       "alice",
       "1"},
      {"other user",
       {join("alice-1", "Connected successfully."), join("bob-1", "Connected successfully.")},
       "Running",
       "bob",
       "2"},
      {"back to the first user",
       {join("alice-1", "Connected successfully."), join("bob-1", "Connected successfully."),
        join("alice-2", "Connected successfully.")},
       "Running",
       "alice",
       "1"},
      {"expired key of the same user is checked",
       {join("alice-1", "Connected successfully."), join("alice-old", std::unexpected(expired))},
       "Running",
       "alice",
       "1"},
      {"expired key of another user",
       {join("alice-1", "Connected successfully."), join("bob-old", std::unexpected(expired))},
       "Running",
       "alice",
       "1"},
      {"expired key, fresh machine",
       {join("bob-old", std::unexpected(expired))},
       "NeedsLogin",
       std::nullopt,
       ""},
      {"one-off key used twice",
       {join("alice-once", "Connected successfully."),
        join("alice-once", std::unexpected("backend error: authkey already used\n"))},
       "Running",
       "alice",
       "1"},
      {"unknown key",
       {join("alice-1", "Connected successfully."),
        join("bad-key", std::unexpected("backend error: invalid pre auth key\n"))},
       "Running",
       "alice",
       "1"},
      {"joined outside Keyvane through the server without its slash",
       {hand({"up", "--auth-key=alice-1", without_slash}),
        join("bob-1", "Connected successfully.")},
       "Running",
       "bob",
       "2"},
      {"stopped after a leave",
       {join("alice-1", "Connected successfully."), hand({"down"}),
        join("bob-1", "Connected successfully.")},
       "Running",
       "bob",
       "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& step : c.steps) {
      if (!step.by_hand.empty()) {
        auto run = by_hand(step.by_hand);
        ASSERT_TRUE(run.has_value() && run->success) << (run ? run->stderr_text : run.error());
      } else {
        EXPECT_EQ(connect(step.key, seams_), step.result) << step.key;
      }
    }
    const auto now = status(seams_).value();
    EXPECT_EQ(now.state, c.state);
    EXPECT_EQ(now.user, c.user);
    EXPECT_EQ(now.nodeId, c.node);
  }
}

// The faults a plain `up` has on a machine that already holds a login, which is why Keyvane
// never runs one there: the stand-in must have them for the switch to be seen to matter.
TEST_F(StatefulCommands, APlainUpOnALoginKeepsTheNodeItWas) {
  ASSERT_EQ(connect("alice-1", seams_), "Connected successfully.");
  // Without `--force-reauth` the tool keeps the login it has: bob's key is given, yet the status
  // still says alice.
  auto plain = by_hand({"up", "--auth-key=bob-1", login_server()});
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->success) << "exits 0, printing nothing";
  EXPECT_EQ(status(seams_).value().user, "alice") << "still the first user's node";
  auto stale = by_hand({"up", "--auth-key=alice-old", login_server()});
  EXPECT_TRUE(stale && stale->success) << "the same user's expired key is not looked at";

  auto other_server = by_hand({"up", "--auth-key=alice-1", "--login-server=https://other/"});
  ASSERT_TRUE(other_server.has_value());
  EXPECT_EQ(other_server->stderr_text, "can't change --login-server without --force-reauth\n");
  EXPECT_FALSE(other_server->success);
}

TEST_F(StatefulCommands, ASettingThatWouldChangeStopsTheJoinWithATipThatWorks) {
  ASSERT_EQ(connect("alice-1", seams_), "Connected successfully.");
  // Two settings away from their defaults that a join does not mention, which is what makes the
  // tool refuse it.
  ASSERT_TRUE(by_hand({"set", "--accept-routes", "--hostname=laptop"}).value().success);
  auto refused = connect("bob-1", seams_);
  // The tool's own words, its suggested command included: the page tells what they mean.
  const std::string text =
      "Error: changing settings via 'tailscale up' requires mentioning all\n"
      "non-default flags. To proceed, either re-run your command with --reset or\n"
      "use the command below to explicitly mention the current value of\n"
      "all non-default settings:\n\n"
      "\ttailscale up --auth-key=file:/dev/stdin --force-reauth " +
      login_server() + " --accept-routes --hostname=laptop\n\n";
  EXPECT_EQ(refused, std::unexpected(text));
  EXPECT_EQ(status(seams_).value().user, "alice");
  // `--reset` would get the join through by dropping the user's settings, so no run may have used
  // it.
  for (const auto& call : calls()) {
    EXPECT_FALSE(call.dump().find("--reset") != std::string::npos) << call;
  }

  // The tip's command, as the user would type it.
  ASSERT_TRUE(by_hand({"set", "--accept-routes=false", "--hostname="}).value().success);
  // The same join goes through once both settings are back at their defaults.
  EXPECT_EQ(connect("bob-1", seams_), "Connected successfully.");
}

// A join cut off after its tool handed the key over: the service goes on with the login, so
// Keyvane stops it, and once the login's time has come the machine is still not on the network.
TEST_F(StatefulCommands, ACancelledOrTimedOutJoinDoesNotFinishLater) {
  // Starts with a space because it is appended to either of two messages.
  const std::string stopped = " Tailscale was stopped so that it does not finish the join later.";
  for (const bool timed_out : {false, true}) {
    SCOPED_TRACE(timed_out ? "time limit" : "cancel");
    SetUp();
    // The login would complete 2.5s after the service has the key, well after the 1s limit has cut
    // the tool off.
    env_.set(fake::kJoinMs, "2500");
    const auto handed_over = std::chrono::steady_clock::now();
    std::future<std::expected<std::string, std::string>> joined;
    ToolSeams limited = seams_;
    limited.run = [](const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds,
                     const StartExtras& extras) { return run_cli(program, args, 1s, extras); };
    if (timed_out) {
      joined = std::async(std::launch::async, [&] { return connect("alice-1", limited); });
    } else {
      joined = std::async(std::launch::async, [&] { return connect("alice-1", seams_); });
      // Once the service holds the key.
      const auto pending = [&] {
        // Parsing without exceptions: a state file that is missing or half written gives a value
        // that is not an object, and the loop tries again.
        const auto state =
            nlohmann::json::parse(read_text(state_->path() / "state.json"), nullptr, false);
        return state.is_object() && state.contains("pending") && state["pending"].is_object();
      };
      for (int i = 0; i < 400 && !pending(); ++i) std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(cancel_join());
    }
    EXPECT_EQ(joined.get(),
              std::unexpected((timed_out ? "tailscale up did not finish within 1s and was stopped."
                                         : "Join cancelled.") +
                              stopped));
    // 3s from the start lies past the 2.5s of the login, so one that was still going on would show
    // as "Running" by now.
    std::this_thread::sleep_until(handed_over + 3s);
    const auto later = status(seams_).value();
    EXPECT_NE(later.state, "Running");
    EXPECT_EQ(calls().back()[0], "status");
  }
}

}  // namespace
}  // namespace keyvane
