// run_cli, the program search, the locator and the join on Windows, against the fake
// tailscale.exe that the test build makes beside this program.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "../fakes/fake_settings.hpp"
#include "common/build_config.hpp"
#include "platform/secret_file.hpp"
#include "platform/sys_error.hpp"
#include "tailscale/tailscale.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A null module handle asks for the running executable itself, so the result depends on where the
// test program lies and not on the current folder. The returned length leaves out the ending null,
// and the string is built from just those characters.
fs::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// A namespace-scope constant, worked out before main runs, so no test that later changes the
// current folder or PATH can move it.
const fs::path kFake = own_folder() / "fake-tailscale.exe";

// Gives a path the std::string form that run_cli takes and that the fake's JSON report is compared
// with.
std::string text(const fs::path& path) { return narrow(path.native()); }

// Builds the runner's whole message, so tests compare errors by equality and not by a fragment.
// For "program not found" the text starts "could not run the Tailscale CLI (program not found)".
std::string could_not_run(const std::string& description) {
  return "could not run the Tailscale CLI (" + description +
         "). Is Tailscale installed on this machine?";
}

// Running processes that `wanted` picks.
int count_processes(const std::function<bool(const PROCESSENTRY32W&)>& wanted) {
  // The snapshot is frozen when taken. Waiting for a change therefore means calling this function
  // again, as the conditions passed to settles do.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  // Process32FirstW refuses the entry unless its size is filled in first.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    // The bool adds 0 or 1.
    count += wanted(entry);
  }
  ::CloseHandle(snapshot);
  return count;
}

// Processes this one started that are still there.
int running_children() {
  // Only direct children match, because the parent id recorded for a grandchild is that of the
  // process between.
  return count_processes([](const PROCESSENTRY32W& entry) {
    return entry.th32ParentProcessID == ::GetCurrentProcessId();
  });
}

// Processes whose program is the fake, wherever they came from.
int running_fakes() {
  // Goes by file name, so a grandchild counts even after its own parent has gone. Copies of the
  // fake under another name, such as tailscale.exe or the search probe, are not counted.
  return count_processes([](const PROCESSENTRY32W& entry) {
    return std::wstring_view(entry.szExeFile) == L"fake-tailscale.exe";
  });
}

// A copy of the fake put outside the test's own temporary folders.
struct RemoveOnExit {
  fs::path path;
  // As a destructor this also runs when an ASSERT leaves the test early. The error_code overload
  // keeps remove from throwing here, and a file that the test has already deleted is no error.
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// Polls, since processes appear and vanish some time after the call that causes it. The first
// check comes at once; 200 tries with 25 ms between them give up after about 5 seconds, plus the
// time the condition itself takes.
bool settles(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

// Every KEYVANE_FAKE_* setting starts out unset, so cases cannot leak into each other.
class Win32Runner : public ::testing::Test {
 protected:
  // Tests with a table of cases also call this by hand between rows, because gtest runs it only
  // once per test.
  void SetUp() override {
    for (std::string_view name : keyvane::fake::kAll) env_.unset(std::string(name));
  }
  // {"STDOUT", "text"} sets KEYVANE_FAKE_STDOUT=text; a name no fake reads fails the test.
  void fake(const std::map<std::string, std::string>& settings) {
    // Adds to what earlier calls set and clears nothing, so a setting stays until SetUp or a new
    // value. ADD_FAILURE does not return: a misspelt name is reported and the loop goes on.
    for (const auto& [name, value] : settings) {
      const std::string full = std::string(keyvane::fake::kPrefix) + name;
      if (!keyvane::fake::is_setting(full)) ADD_FAILURE() << full << " is read by no fake tool";
      env_.set(full, value);
    }
  }
  // Changes the environment of this process, which is how the settings reach the fake started from
  // it. gtest makes a new fixture, and so a new one of these, for each test.
  testing::ScopedEnv env_;
};

TEST_F(Win32Runner, ReportsWhatTheToolPrintedAndHowItEnded) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    // Filled in the order standard output, standard error, exit status text, success.
    CliOutput output;
  };
  // Small codes are expected in decimal and those with the top bit set in hexadecimal: 259 gives
  // "exit code: 259", 0xC0000005 gives "exit code: 0xc0000005". 259 is STILL_ACTIVE, so a runner
  // that judged by the exit code alone would take that ended child for a running one.
  const std::vector<Case> cases = {
      {"silent success", {}, {"", "", "exit code: 0", true}},
      {"both streams, untrimmed, carriage returns kept",
       {{"STDOUT", "  a \r\n"}, {"STDERR", "\tb\n\n"}},
       {"  a \r\n", "\tb\n\n", "exit code: 0", true}},
      {"non-zero exit, white space only",
       {{"STDERR", " \n\t"}, {"EXIT", "1"}},
       {"", " \n\t", "exit code: 1", false}},
      {"the code that also means 'still running'",
       {{"EXIT", "259"}},
       {"", "", "exit code: 259", false}},
      {"access violation: top bit set",
       {{"STDOUT", "partial"}, {"EXIT", "0xC0000005"}},
       {"partial", "", "exit code: 0xc0000005", false}},
      {"all bits set", {{"EXIT", "0xFFFFFFFF"}}, {"", "", "exit code: 0xffffffff", false}},
      {"not ASCII",
       {{"STDOUT",
         "Gr\xC3\xBC\xC3\x9F"
         "e"}},
       {"Gr\xC3\xBC\xC3\x9F"
        "e",
        "", "exit code: 0", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a row would inherit from the one before: the STDERR of the third row would turn
    // up in the fourth, which expects none.
    SetUp();
    fake(c.settings);
    auto run = run_cli(text(kFake), {"up"}, 10s);
    // Must be an ASSERT, since the lines below read through run, which holds no output after a
    // failure.
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->stdout_text, c.output.stdout_text);
    EXPECT_EQ(run->stderr_text, c.output.stderr_text);
    EXPECT_EQ(run->exit_status, c.output.exit_status);
    EXPECT_EQ(run->success, c.output.success);
  }
}

TEST_F(Win32Runner, PassesEachAwkwardArgumentWholeWithInputFromNul) {
  // ECHO makes the fake print a JSON report of the arguments, input and program path it saw.
  fake({{"ECHO", "1"}});
  const std::vector<std::string> args = {"up",
                                         "--auth-key=tskey a \"quoted\" 'single' key",
                                         "",
                                         " lead and trail ",
                                         "tab\there",
                                         "C:\\trailing\\",
                                         "C:\\with space\\",
                                         "a\\\\b\\\"c\\\\\"",
                                         "\\\"",
                                         "\"",
                                         "%PATH% ^& | < > !x!",
                                         "J\xC3\xBCrgen \xE2\x82\xAC",
                                         "line\nbreak",
                                         "--login-server=https://example.org/"};
  auto run = run_cli(text(kFake), args, 10s);
  ASSERT_TRUE(run.has_value()) << run.error();
  const auto report = nlohmann::json::parse(run->stdout_text);
  // Comparing the whole list also catches arguments that were merged, split or dropped.
  EXPECT_EQ(report["args"].get<std::vector<std::string>>(), args);
  EXPECT_EQ(report["stdin"], "NUL");
  EXPECT_EQ(report["program"], text(kFake));
}

TEST_F(Win32Runner, DrainsBothPipesOfAFloodingChild) {
  // 6 MiB and 123 bytes, 6291579 in all, on each stream. That is far beyond what a pipe buffers,
  // so a runner reading one stream to its end before the other would leave the child blocked. The
  // odd 123 bytes show that a last partial block is kept.
  constexpr std::size_t kSize = 6 * 1024 * 1024 + 123;
  fake({{"FLOOD", std::to_string(kSize)}});
  auto run = run_cli(text(kFake), {"status", "--json"}, 60s);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->stdout_text.size(), kSize);
  EXPECT_EQ(run->stderr_text.size(), kSize);
  // Looks for any foreign byte, which would show that the two streams were mixed.
  EXPECT_EQ(run->stdout_text.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run->stderr_text.find_first_not_of('e'), std::string::npos);
}

TEST_F(Win32Runner, StopsAChildWhoseOutputWouldFillMemory) {
  // One byte over the limit is enough to trip it. HANG keeps the child from ending by itself, and
  // the expected text differs from the timeout's, so the test tells which of the two stopped it.
  fake({{"FLOOD", std::to_string(MAX_OUTPUT_MIB * 1024 * 1024 + 1)}, {"HANG", "1"}});
  auto run = run_cli(text(kFake), {"up"}, 60s);
  EXPECT_EQ(run, std::unexpected("tailscale up printed more than " +
                                 std::to_string(MAX_OUTPUT_MIB) + " MiB and was stopped."));
}

TEST_F(Win32Runner, StopsAChildThatNeverEndsAndWhatItStarted) {
  // In the second mode the fake leaves a further process behind, which ending only the direct
  // child would miss.
  for (const char* mode : {"1", "grandchild"}) {
    SCOPED_TRACE(mode);
    // The text printed before the timeout is not part of the expected error.
    fake({{"STDOUT", "waiting"}, {"HANG", mode}});
    const auto started = std::chrono::steady_clock::now();
    auto run = run_cli(text(kFake), {"status", "--json"}, 1s);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the child was really given its second; the upper one, kept wide
    // for slow machines, that the runner did not wait for the child to end.
    EXPECT_GT(took, 1s);
    EXPECT_LT(took, 30s);
    // The message names the first argument only: "status", without "--json".
    EXPECT_EQ(run, std::unexpected("tailscale status did not finish within 1s and was stopped."));
    // A copy left behind would hold the pipes, and the abandoned readers with them.
    EXPECT_TRUE(settles([] { return running_fakes() == 0; })) << running_fakes();
  }
}

TEST_F(Win32Runner, ChildInheritsNoHandleOfAnotherRun) {
  // An inheritable pipe of our own, as a run starting at the same moment on another thread
  // holds one. Were it inherited, its reader would see no end until our child ended.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  // Both ends are inheritable, which is what makes the test able to fail.
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  fake({{"HANG", "1"}});
  // Written by the thread of the run and read by this one, hence atomic.
  std::atomic<bool> run_over{false};
  // The launch policy forces a thread of its own; a deferred call would not start the child until
  // get.
  auto run = std::async(std::launch::async, [&] {
    auto outcome = run_cli(text(kFake), {"up"}, 4s);
    run_over = true;
    return outcome;
  });
  // The child must exist before our write end is closed, since it could only have inherited the
  // handle while that was open.
  ASSERT_TRUE(settles([] { return running_fakes() == 1; }));
  ::CloseHandle(write_end);
  char byte;
  DWORD count = 0;
  // With no writer left, the read fails at once with a broken pipe. Had the child inherited the
  // write end, the read would wait until the run's 4 seconds were up and then fail just the same,
  // so run_over is what tells the two apart.
  EXPECT_FALSE(::ReadFile(read_end, &byte, 1, &count, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_FALSE(run_over) << "the other end stayed open in the child";
  ::CloseHandle(read_end);
  // Waits for the run, which must end as an error because the child hangs past its limit.
  EXPECT_FALSE(run.get().has_value());
}

TEST_F(Win32Runner, ReportsAToolThatCannotStart) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "not-a-program.exe", "no program at all");
  // Expected texts come from the same helper the program uses, as Windows words its errors in the
  // language of the machine.
  const auto text_of = [](DWORD code) { return sys_error_text(static_cast<int>(code)); };
  struct Case {
    const char* name;
    std::string program;
    std::string description;
  };
  // A bare name is searched for and has a text of its own when not found. A full path goes without
  // a search, so the system's error for it is shown.
  const std::vector<Case> cases = {
      {"bare name found nowhere", "keyvane-no-such-tool.exe", "program not found"},
      {"missing file", dir.text() + "\\missing.exe", text_of(ERROR_FILE_NOT_FOUND)},
      {"missing folder", dir.text() + "\\gone\\tailscale.exe", text_of(ERROR_PATH_NOT_FOUND)},
      {"not a program", dir.text() + "\\not-a-program.exe", text_of(ERROR_BAD_EXE_FORMAT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_cli(c.program, {"up"}, 10s), std::unexpected(could_not_run(c.description)));
  }
  // A failed start must leave no child of this process behind, not even for a moment, so there is
  // no waiting here.
  EXPECT_EQ(running_children(), 0);
}

TEST_F(Win32Runner, SearchesTheProgramsFolderThenPathButNeverTheCurrentFolder) {
  // A name no real tool has, so an installed Tailscale cannot answer in its place.
  const std::string name = "keyvane-search-probe.exe";
  testing::TempDir on_path, current;
  fs::copy_file(kFake, on_path.path() / name);
  fs::copy_file(kFake, current.path() / name);
  const fs::path beside_us = own_folder() / name;
  fs::copy_file(kFake, beside_us, fs::copy_options::overwrite_existing);
  const RemoveOnExit remove_beside_us{beside_us};
  fake({{"ECHO", "1"}});
  // Returns either the path the fake reports or the error text, so a find and a miss are both
  // checked with one comparison.
  auto program_of = [&](const std::string& program) -> std::string {
    auto run = run_cli(program, {}, 10s);
    if (!run) return run.error();
    return nlohmann::json::parse(run->stdout_text)["program"];
  };

  // The folder that does not exist comes first, so the search has to step over it.
  env_.set("PATH", "C:\\keyvane-nonexistent;" + on_path.text());
  EXPECT_EQ(program_of(name), text(beside_us));
  // With the copy beside the test program gone, the same name must now resolve to the one on PATH.
  fs::remove(beside_us);
  EXPECT_EQ(program_of(name), text(on_path.path() / name));
  env_.set("PATH", "\"" + on_path.text() + "\"");
  EXPECT_EQ(program_of(name), text(on_path.path() / name)) << "quoted entry";

  const auto previous = fs::current_path();
  fs::current_path(current.path());
  // Only relative entries: an empty one, a dot, a dot with a backslash, and a bare folder name.
  // The first three would lead to the copy in the current folder if they were followed.
  env_.set("PATH", ";.;.\\;" + current.path().filename().string());
  const std::string missing = program_of(name);
  // Goes back before the check, and before the temporary folder is deleted, which Windows refuses
  // for a process's current folder.
  fs::current_path(previous);
  EXPECT_EQ(missing, could_not_run("program not found"));
}

TEST_F(Win32Runner, LocatesTheToolThroughTheProgramFolderVariables) {
  // Folders with blanks in their names, like the real ones, so the path must be quoted to run.
  testing::TempDir root;
  const fs::path main = root.path() / "Program Files";
  const fs::path other = root.path() / "Program W6432";
  const fs::path old = root.path() / "Program Files (x86)";
  for (const fs::path& tool :
       {main / "Tailscale" / "tailscale.exe", other / "Tailscale" / "tailscale.exe",
        old / "Tailscale IPN" / "tailscale.exe"}) {
    fs::create_directories(tool.parent_path());
    fs::copy_file(kFake, tool);
  }
  // A decoy: below the 32-bit folder only "Tailscale IPN" counts, so a tool under plain
  // "Tailscale" there must be passed over.
  fs::create_directories(root.path() / "only-x86" / "Tailscale");
  fs::copy_file(kFake, root.path() / "only-x86" / "Tailscale" / "tailscale.exe");
  // This folder is never created, so a variable naming it leads to no tool.
  const std::string empty = text(root.path() / "empty");

  struct Case {
    const char* name;
    // An empty optional means that the variable is unset, not that it is set to nothing.
    std::optional<std::string> program_files, program_w6432, program_files_x86;
    std::string expected;
  };
  // The order expected is ProgramFiles, ProgramW6432, then the 32-bit folder, and last the bare
  // name. In the third row the first variable leads nowhere, so the tool under the second is
  // chosen.
  const std::vector<Case> cases = {
      {"all set: the first wins", text(main), text(other), text(old),
       text(main / "Tailscale" / "tailscale.exe")},
      {"first unset", std::nullopt, text(other), text(old),
       text(other / "Tailscale" / "tailscale.exe")},
      {"first names a folder without it", empty, text(other), std::nullopt,
       text(other / "Tailscale" / "tailscale.exe")},
      {"both 64-bit variables name the same folder", text(main), text(main), std::nullopt,
       text(main / "Tailscale" / "tailscale.exe")},
      {"only the old 32-bit install", empty, std::nullopt, text(old),
       text(old / "Tailscale IPN" / "tailscale.exe")},
      {"Tailscale under the 32-bit folder is no candidate", std::nullopt, std::nullopt,
       text(root.path() / "only-x86"), "tailscale.exe"},
      {"none set", std::nullopt, std::nullopt, std::nullopt, "tailscale.exe"},
  };
  fake({{"ECHO", "1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::pair<const char*, const std::optional<std::string>*> variables[] = {
        {"ProgramFiles", &c.program_files},
        {"ProgramW6432", &c.program_w6432},
        {"ProgramFiles(x86)", &c.program_files_x86}};
    // Each row sets or unsets all three variables, so nothing of the row before, or of the
    // machine, remains.
    for (const auto& [variable, value] : variables) {
      *value ? env_.set(variable, **value) : env_.unset(variable);
    }
    const std::string located = locate_tailscale();
    EXPECT_EQ(located, c.expected);
    // The bare name is left to the program search, whose result depends on the machine, so it is
    // not run.
    if (located == "tailscale.exe") continue;
    auto run = run_cli(located, {"version"}, 10s);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(nlohmann::json::parse(run->stdout_text)["program"], located);
  }
}

TEST_F(Win32Runner, JoinHandsTheKeyOverInAPrivateFileRemovedWhenTheRunEnds) {
  ToolSeams seams;
  seams.locate = [] { return text(kFake); };
  // Turns the callback into a return value: get blocks until the reply is in, which also keeps the
  // captured references valid while the work runs.
  auto join = [&](const std::string& key) {
    std::promise<std::expected<std::string, std::string>> replied;
    connect_key(
        key, thread_executor(),
        [&](std::expected<std::string, std::string> outcome) {
          replied.set_value(std::move(outcome));
        },
        seams);
    return replied.get_future().get();
  };
  // Quotes, a blank and a backslash show that the key reaches the file unaltered.
  const std::string key = "hskey-auth-\"quoted\" and spaced\\ key";

  // The machine reports itself running before and after, so the join makes a fresh login.
  const std::string running =
      R"({"BackendState":"Running","Self":{"UserID":3},"User":{"3":{"LoginName":"alice"}}})";
  fake({{"ECHO", "1"}, {"STATUS", running}});
  auto joined = join(key);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  // What the tool printed is the outcome, alone.
  const auto report = nlohmann::json::parse(*joined);
  const auto args = report["args"].get<std::vector<std::string>>();
  // An ASSERT, because the lines below index the list.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3], "--force-reauth");
  EXPECT_EQ(args[0], "up");
  EXPECT_TRUE(args[1].starts_with("--auth-key=file:")) << args[1];
  EXPECT_EQ(args[2], std::string("--login-server=") + LOGIN_SERVER_URL);
  // Looks for the key's prefix in every argument, so even a part of the key on the command line
  // would be found.
  for (const auto& arg : args) EXPECT_EQ(arg.find("hskey-auth-"), std::string::npos) << arg;
  ASSERT_EQ(report["keyFiles"].size(), 1u);
  // Read by the fake while it ran, as the file no longer exists when the reply arrives.
  EXPECT_EQ(report["keyFiles"][0]["contents"], key);
  EXPECT_EQ(report["keyFiles"][0]["key"], key) << "what the tool takes from the file";
  const fs::path key_file(widen(report["keyFiles"][0]["path"].get<std::string>()));
  EXPECT_FALSE(fs::exists(key_file));
  // The folder was made for this one key, so it has to go with the file.
  EXPECT_FALSE(fs::exists(key_file.parent_path()));

  // Also when the tool fails: the report comes back as the error's text then.
  fake({{"ECHO", "1"}, {"EXIT", "1"}, {"STATUS", running}});
  // EXIT was added to the settings above, so the same report now comes back through the error
  // side.
  auto failed = join(key);
  ASSERT_FALSE(failed.has_value());
  const auto failed_report = nlohmann::json::parse(failed.error());
  EXPECT_EQ(failed_report["keyFiles"][0]["contents"], key);
  EXPECT_FALSE(
      fs::exists(fs::path(widen(failed_report["keyFiles"][0]["path"].get<std::string>()))));
}

TEST(SecretFile, IsReadableByItsOwnerAloneAndGoesAwayWithTheObject) {
  // Declared outside the block so that the paths outlive the object whose destructor removes them.
  std::string path, folder;
  {
    auto file = SecretFile::create("hskey-auth-secret");
    ASSERT_TRUE(file.has_value()) << file.error();
    path = file->path();
    folder = narrow(fs::path(widen(path)).parent_path().native());
    EXPECT_EQ(testing::read_file(fs::path(widen(path))), "hskey-auth-secret");

    // Wine keeps no access lists of its own (it shows one made up from the Unix modes), so
    // only Windows can show the one the folder was made with.
    if (!testing::running_under_wine()) {
      PACL acl = nullptr;
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      // The list returned points into the descriptor, so only the descriptor is freed, and only
      // after the last look at the list.
      ASSERT_EQ(
          ::GetNamedSecurityInfoW(widen(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &acl, nullptr, &descriptor),
          static_cast<DWORD>(ERROR_SUCCESS));
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      ::GetSecurityDescriptorControl(descriptor, &control, &revision);
      EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the temporary folder";
      // A missing list would mean access for everyone, so it is ruled out before the entries are
      // counted.
      ASSERT_NE(acl, nullptr);
      EXPECT_EQ(acl->AceCount, 1);
      ::LocalFree(descriptor);
    }
  }
  EXPECT_FALSE(fs::exists(fs::path(widen(path))));
  EXPECT_FALSE(fs::exists(fs::path(widen(folder))));
}

TEST(SecretFile, LeftoversOfAKilledRunGoAtTheNextStartButLiveOnesStay) {
  // What a run killed mid-join leaves: the folder, its lock (no longer held) and the key.
  const fs::path temp = fs::temp_directory_path();
  // The prefix and 16 hexadecimal digits; the foreign folder has the prefix but not the digits.
  const fs::path killed = temp / "keyvane-00c0ffee00c0ffee";
  const fs::path foreign = temp / "keyvane-not-a-key-folder";
  // Both folders get the same files, so only the name can decide which one is removed.
  for (const fs::path& folder : {killed, foreign}) {
    fs::create_directories(folder);
    testing::write_file(folder / "owner.lock", "");
    testing::write_file(folder / "auth-key", "hskey-auth-left");
  }
  // Held until the end of the test, so its folder is in use while the leftovers are cleared.
  auto live = SecretFile::create("hskey-auth-live");
  ASSERT_TRUE(live.has_value()) << live.error();

  SecretFile::remove_leftovers();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(foreign / "auth-key")) << "not a name this program makes";
  EXPECT_EQ(testing::read_file(fs::path(widen(live->path()))), "hskey-auth-live")
      << "the folder of a run still going stays";
  fs::remove_all(foreign);
}

TEST_F(Win32Runner, KeyvaneInvokeRunsTheCommandsOnWindows) {
  // Wine gives every new process the program-folder variables from its registry, so the
  // driver is steered by the one place a test may put a tool: beside the driver itself.
  if (locate_tailscale() != "tailscale.exe") GTEST_SKIP() << "a Tailscale is installed here";
  // Normalised so that no ".." stays in the path, since the tool path derived from it is compared
  // as text with what the fake reports.
  const fs::path invoke_path = (own_folder() / KEYVANE_INVOKE_RELATIVE).lexically_normal();
  const std::string invoke = text(invoke_path);
  const fs::path tool = invoke_path.parent_path() / "tailscale.exe";
  fs::copy_file(kFake, tool, fs::copy_options::overwrite_existing);
  const RemoveOnExit remove_tool{tool};

  fake({{"ECHO", "1"}, {"STATUS", R"({"BackendState":"Running"})"}});
  // The key crosses two encodings, JSON inside a command-line argument, with quotes and a letter
  // outside ASCII.
  auto joined =
      run_cli(invoke, {"connect_key", "{\"authKey\":\"hskey-auth-J\xC3\xBCrgen \\\"x\\\"\"}"}, 30s);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  EXPECT_TRUE(joined->success) << joined->stdout_text << joined->stderr_text;
  const auto reply = nlohmann::json::parse(joined->stdout_text);
  const std::string said = reply["ok"].get<std::string>();
  // Skips the first line of the reply and parses the rest. Without a line break find gives npos,
  // adding 1 wraps it to 0, and the whole text is parsed.
  const auto report = nlohmann::json::parse(said.substr(said.find('\n') + 1));
  EXPECT_EQ(report["program"], text(tool));
  EXPECT_EQ(report["keyFiles"][0]["contents"], "hskey-auth-J\xC3\xBCrgen \"x\"");

  // Clears ECHO and STATUS from the join, so that STDOUT alone decides what the fake prints.
  SetUp();
  fake({{"STDOUT", R"({"BackendState":"Running","CurrentTailnet":{"Name":"example.org"},)"
                   R"("Self":{"DNSName":"host.example.org.","TailscaleIPs":["100.64.0.1"]}})"}});
  auto status = run_cli(invoke, {"tailscale_status"}, 30s);
  ASSERT_TRUE(status.has_value()) << status.error();
  // Compared as parsed JSON, so spacing and member order do not matter. The final dot of
  // "host.example.org." is expected to be gone.
  EXPECT_EQ(nlohmann::json::parse(status->stdout_text),
            nlohmann::json::parse(R"({"ok":{"state":"Running","tailnet":"example.org",)"
                                  R"("dnsName":"host.example.org","ips":["100.64.0.1"],)"
                                  R"("error":null}})"));
}

}  // namespace
}  // namespace keyvane
