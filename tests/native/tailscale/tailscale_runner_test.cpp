// run_cli against the fake tool that the test build makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "../support/tailscale_test_support.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {
namespace {

using namespace std::chrono_literals;

// Exercises run_cli by starting a real child process and comparing the returned CliOutput, or the
// error text, with an exact expectation. A test first describes the tool's behaviour through
// fake(), then calls run_cli with a program, arguments and a time limit. Tests that stop a run or
// repeat many also check that no child process or open descriptor remains. Environment, working
// directory and signal handling belong to the whole process, so tests that change them put them
// back.
const std::string kFake = KEYVANE_FAKE_TAILSCALE;
// The UTF-8 bytes of U+FFFD, which run_cli puts in place of output that is not valid UTF-8.
constexpr const char* R = "\xEF\xBF\xBD";

using RunCli = testing::FakeToolTest;

TEST_F(RunCli, ReportsWhatTheToolPrintedAndHowItEnded) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    CliOutput output;
  };
  // Replacement goes by ill-formed sequence, not by byte count: FF gives one mark, the cut-off E2
  // 82 gives one for both bytes, and C0 AF gives two. The literal is split after \xFF because a
  // following b would be read as another hex digit.
  const std::vector<Case> cases = {
      {"silent success", {}, {"", "", "exit code: 0", true}},
      {"stdout only", {{"STDOUT", "hello\n"}}, {"hello\n", "", "exit code: 0", true}},
      {"stderr only", {{"STDERR", "warning: x\n"}}, {"", "warning: x\n", "exit code: 0", true}},
      {"both, untrimmed",
       {{"STDOUT", "  a \n"}, {"STDERR", "\tb\n\n"}},
       {"  a \n", "\tb\n\n", "exit code: 0", true}},
      {"non-zero exit, white space only",
       {{"STDERR", " \n\t"}, {"EXIT", "1"}},
       {"", " \n\t", "exit code: 1", false}},
      {"exit 255", {{"EXIT", "255"}}, {"", "", "exit code: 255", false}},
      {"invalid UTF-8",
       {{"STDOUT",
         "a\xFF"
         "b\xE2\x82"},
        {"STDERR", "\xC0\xAF ok"}},
       {std::string("a") + R + "b" + R, std::string(R) + R + " ok", "exit code: 0", true}},
      {"killed",
       {{"STDOUT", "partial"}, {"SIGNAL", "9"}},
       {"partial", "", "signal: 9 (SIGKILL)", false}},
      {"terminated", {{"SIGNAL", "15"}}, {"", "", "signal: 15 (SIGTERM)", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, and settings must not carry over: "stderr only" expects empty
    // stdout right after a case that set STDOUT.
    SetUp();
    fake(c.settings);
    auto run = run_cli(kFake, {"up"}, 10s);
    // A non-zero exit or death by signal is still a value, with success false. The error side is
    // for runs that could not start, were stopped or could not be waited for.
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->stdout_text, c.output.stdout_text);
    EXPECT_EQ(run->stderr_text, c.output.stderr_text);
    EXPECT_EQ(run->exit_status, c.output.exit_status);
    EXPECT_EQ(run->success, c.output.success);
  }
}

TEST_F(RunCli, PassesEachArgumentWholeNullInputAndOnlyTheThreeStandardDescriptors) {
  // A descriptor of the test's own without close-on-exec must still not reach the child.
  const int stray = ::open("/dev/null", O_RDONLY);
  // Were it 0, 1 or 2, the descriptor check below could not tell it from a standard one.
  ASSERT_GE(stray, 3);
  fake({{"ECHO", "1"}});
  // These would change if a shell or a joined command line came between: the empty argument would
  // vanish, $HOME and * would expand, and quotes or the line break would split or alter the text.
  const std::vector<std::string> args = {"up",
                                         "--auth-key=tskey a \"quoted\" 'single' key",
                                         "",
                                         " lead and trail ",
                                         "$HOME",
                                         "*",
                                         "a\\b",
                                         "line\nbreak",
                                         "--login-server=https://example.org/"};
  // The stray descriptor has to stay open until this returns, or there would be nothing for the
  // child to inherit.
  auto run = run_cli(kFake, args, 10s);
  ::close(stray);
  ASSERT_TRUE(run.has_value()) << run.error();
  const auto report = nlohmann::json::parse(run->stdout_text);
  EXPECT_EQ(report["args"].get<std::vector<std::string>>(), args);
  EXPECT_EQ(report["fds"].get<std::vector<int>>(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(report["stdin"], "/dev/null");
}

TEST_F(RunCli, DrainsBothPipesOfAFloodingChild) {
  // Far more than a pipe holds, so reading one stream to its end before touching the other would
  // leave both processes blocked until the limit.
  constexpr std::size_t kSize = 6 * 1024 * 1024 + 123;
  fake({{"FLOOD", std::to_string(kSize)}});
  auto run = run_cli(kFake, {"status", "--json"}, 60s);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->stdout_text.size(), kSize);
  EXPECT_EQ(run->stderr_text.size(), kSize);
  // The fill letter differs by stream, so mixed-up or damaged output shows even when the sizes
  // match.
  EXPECT_EQ(run->stdout_text.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run->stderr_text.find_first_not_of('e'), std::string::npos);
}

TEST_F(RunCli, StopsAChildWhoseOutputWouldFillMemory) {
  // Either stream alone past the bound stops the tool, long before its own end or the limit.
  const std::size_t over = MAX_OUTPUT_MIB * 1024 * 1024 + 1;
  for (const std::string fd : {"1", "2"}) {
    SCOPED_TRACE("descriptor " + fd);
    SetUp();
    // HANG keeps the tool from ending by itself after the flood, so a prompt stop has to come from
    // the size bound. Reaching the 60s limit would give a different message.
    fake({{"FLOOD", std::to_string(over)}, {"FLOOD_FD", fd}, {"HANG", "1"}});
    auto run = run_cli(kFake, {"up"}, 60s);
    EXPECT_EQ(run, std::unexpected("tailscale up printed more than " +
                                   std::to_string(MAX_OUTPUT_MIB) + " MiB and was stopped."));
    EXPECT_TRUE(testing::has_no_children());
  }
  // Exactly the bound is still output.
  SetUp();
  // One byte less than above, and without HANG, so the tool ends normally and its whole output is
  // returned.
  fake({{"FLOOD", std::to_string(over - 1)}, {"FLOOD_FD", "1"}});
  auto run = run_cli(kFake, {"status"}, 60s);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->stdout_text.size(), over - 1);
}

TEST_F(RunCli, StopsAChildThatNeverEnds) {
  const int before = testing::open_descriptor_count();
  fake({{"STDOUT", "waiting"}, {"HANG", "1"}});
  const auto started = std::chrono::steady_clock::now();
  auto run = run_cli(kFake, {"status", "--json"}, 1s);
  EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(run, std::unexpected("tailscale status did not finish within 1s and was stopped."));
  EXPECT_TRUE(testing::has_no_children());
  // Polls for up to 200 × 25 ms, about 5 seconds, because the count may still be high when run_cli
  // returns.
  EXPECT_TRUE(testing::descriptors_settle_to(before));
}

TEST_F(RunCli, StopsWhatTheChildStartedSoAbandonedReadersEnd) {
  const int before = testing::open_descriptor_count();
  fake({{"HANG", "grandchild"}});
  auto run = run_cli(kFake, {}, 1s);
  // The message puts the first argument after "tailscale "; with no arguments that part is empty,
  // which leaves two spaces.
  EXPECT_EQ(run, std::unexpected("tailscale  did not finish within 1s and was stopped."));
  // This sees direct children only, so a surviving grandchild would go unnoticed here.
  EXPECT_TRUE(testing::has_no_children());
  // The grandchild held both pipes; only its end lets the readers close them.
  EXPECT_TRUE(testing::descriptors_settle_to(before));
}

TEST_F(RunCli, EndsWhenTheToolEndsThoughItLeftAChildHoldingThePipes) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "lingering";
  fake({{"STDOUT", "{}"}, {"LINGER", pid_file.string()}});
  // On a thread of its own, so that a run waiting on the lingering child fails the case
  // instead of hanging it.
  using Outcome = std::expected<CliOutput, std::string>;
  // Shared with the detached thread, which may still be using it when this function leaves early.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  std::thread([promise] {
    promise->set_value(run_cli(kFake, {"status", "--json"}, 60s));
  }).detach();
  // Shorter than the run's own 60s limit, so a run held up by the lingering child is caught before
  // that limit can end it.
  const bool ended = future.wait_for(20s) == std::future_status::ready;
  const pid_t lingering = std::stoi(testing::read_file(pid_file));
  if (!ended) {
    ::kill(lingering, SIGKILL);
    // Killing the child releases the pipes, so the blocked run can finish before the test leaves.
    future.wait();
    FAIL() << "the run waited for the child the tool left behind";
  }
  const Outcome run = future.get();
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->stdout_text, "{}");
  EXPECT_TRUE(run->success);
  EXPECT_TRUE(testing::process_ended(lingering));
  EXPECT_TRUE(testing::has_no_children());
}

TEST_F(RunCli, ReportsAToolThatCannotStart) {
  testing::TempDir dir;
  const auto plain = dir.path() / "plain";
  std::ofstream(plain) << "not a program";
  const auto text = dir.path() / "text";
  std::ofstream(text) << "no interpreter line";
  ::chmod(text.c_str(), 0755);
  testing::ScopedEnv env;
  env.set("PATH", dir.path().string());

  struct Case {
    const char* name;
    std::string program;
    std::string description;
  };
  // A bare name is searched for on PATH, and a file without execute permission does not count as
  // found. A name with a slash is started directly and reports the system's error. The executable
  // text file yields error 8 rather than being handed to a shell.
  const std::vector<Case> cases = {
      {"bare name not on PATH", "keyvane-no-such-tool", "program not found"},
      {"bare name of a non-executable file on PATH", "plain", "program not found"},
      {"missing path", (dir.path() / "missing").string(), "No such file or directory (os error 2)"},
      {"directory", dir.path().string(), "Permission denied (os error 13)"},
      {"not executable", plain.string(), "Permission denied (os error 13)"},
      {"not a program", text.string(), "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_cli(c.program, {"up"}, 10s),
              std::unexpected("could not run the Tailscale CLI (" + c.description +
                              "). Is Tailscale installed on this machine?"));
  }
}

TEST_F(RunCli, FindsABareNameOnPathButNeverInTheCurrentDirectory) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "bin");
  std::filesystem::create_symlink(kFake, dir.path() / "bin" / "tailscale");
  // A decoy that a search of the current directory would find.
  std::filesystem::create_symlink(kFake, dir.path() / "tailscale");
  testing::ScopedEnv env;
  fake({{"STDOUT", "found"}});

  // The missing first folder must be skipped without ending the search.
  env.set("PATH", "/nonexistent:" + (dir.path() / "bin").string());
  auto found = run_cli("tailscale", {"version"}, 10s);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->stdout_text, "found");

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // From this folder, the empty entry and "." lead to the decoy, while "bin" and "./bin" lead to
  // the working link. All four are relative, so none may be used.
  env.set("PATH", ":.:bin:./bin");
  auto missing = run_cli("tailscale", {"version"}, 10s);
  std::filesystem::current_path(previous);
  EXPECT_EQ(missing, std::unexpected("could not run the Tailscale CLI (program not found). Is "
                                     "Tailscale installed on this machine?"));
}

TEST_F(RunCli, ReportsAFailedExitCheck) {
  // With SIGCHLD ignored the system reaps the child itself, so the exit check finds none.
  struct sigaction ignore {
  }, previous{};
  // The setting is process-wide, so it is restored right after the run, before anything is
  // checked.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &previous);
  auto run = run_cli(kFake, {"up"}, 10s);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(run, std::unexpected("could not wait for tailscale: No child processes (os error 10)"));
}

TEST_F(RunCli, LeavesNoDescriptorOrChildBehindAfterManyRuns) {
  const int before = testing::open_descriptor_count();
  const std::vector<std::map<std::string, std::string>> runs = {
      {},
      {{"STDOUT", "out"}, {"STDERR", "err"}},
      {{"EXIT", "3"}},
      {{"SIGNAL", "9"}},
      {{"FLOOD", "300000"}},
      {{"ECHO", "1"}},
  };
  for (int round = 0; round < 5; ++round) {
    for (const auto& settings : runs) {
      SetUp();
      fake(settings);
      EXPECT_TRUE(run_cli(kFake, {"up"}, 10s).has_value());
    }
    // Two ways of failing to start: a name not found on PATH, and a directory that cannot be
    // executed.
    EXPECT_FALSE(run_cli("keyvane-no-such-tool", {"up"}, 10s).has_value());
    EXPECT_FALSE(run_cli("/", {"up"}, 10s).has_value());
  }
  // Compared at once, without waiting for the count to settle, since no run here is stopped early.
  // Thirty completed runs and ten failed starts make even a small leak add up.
  EXPECT_EQ(testing::open_descriptor_count(), before);
  EXPECT_TRUE(testing::has_no_children());
}

}  // namespace
}  // namespace keyvane
