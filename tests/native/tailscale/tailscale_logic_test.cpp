// The bridge's decisions, with the tool's outcome handed in instead of a real run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "../support/tailscale_test_support.hpp"
#include "common/build_config.hpp"
#include "tailscale/join.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {
namespace {

using Outcome = std::expected<CliOutput, std::string>;

// Success follows from the code being 0. Outcomes that do not fit the decimal form, such as a
// signal or 0xc0000005, are written out as CliOutput in the tables.
CliOutput exited(int code, std::string out, std::string err) {
  return CliOutput{std::move(out), std::move(err), "exit code: " + std::to_string(code), code == 0};
}

// Holds one run; a later run through the same seams overwrites it.
struct Recorded {
  std::string program;
  std::vector<std::string> args;
  std::chrono::seconds limit{0};
};

// The outcome is copied into the fake, but recorded is kept as a bare pointer, so the Recorded
// must outlive the seams and their copies. The start extras are dropped; tests that look at them
// install a run of their own.
ToolSeams canned(Outcome outcome, Recorded* recorded = nullptr) {
  ToolSeams seams;
  seams.locate = [] { return std::string("/opt/fake/tailscale"); };
  seams.run = [outcome, recorded](const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::seconds limit, const StartExtras&) {
    if (recorded) *recorded = {program, args, limit};
    return outcome;
  };
  return seams;
}

// The tip goes on a line of its own and the line feed is added without looking at the detail, so
// "Access denied\n" is followed by an empty line. The text is the one for the user running the
// tests.
const std::string kTip = "\n" + permission_tip();

// On success the result is stdout followed by stderr, untrimmed, or the fallback text if both are
// blank. On failure it is stderr, then stdout if stderr is blank, then the exit description. The
// tip depends on a phrase sought in both streams joined, whatever the case of its letters: "access
// " and "denied" match together although the detail shown is just "denied". An error from the
// runner itself passes through untouched.
TEST(RunTailscale, JudgesTheToolsOutcome) {
  struct Case {
    const char* name;
    Outcome run;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {"silent success", exited(0, "", ""), "Done."},
      {"white space only", exited(0, " \n\t", "\xC2\xA0\xE3\x80\x80\r\n"), "Done."},
      {"word and line feed on stderr", exited(0, "", "Success.\n"), "Success.\n"},
      {"both streams, stdout first, untrimmed", exited(0, " a\n", "b \n"), " a\nb \n"},
      {"zero width space is text", exited(0, "\xE2\x80\x8B", ""), "\xE2\x80\x8B"},
      {"exit 1, white space only", exited(1, " \n", "\t"),
       std::unexpected("tailscale exited with exit code: 1")},
      {"top bit exit code", Outcome(CliOutput{"", "", "exit code: 0xc0000005", false}),
       std::unexpected("tailscale exited with exit code: 0xc0000005")},
      {"signal", Outcome(CliOutput{"", "", "signal: 9 (SIGKILL)", false}),
       std::unexpected("tailscale exited with signal: 9 (SIGKILL)")},
      {"stderr is the detail", exited(1, "out\n", "backend error: invalid key\n"),
       std::unexpected("backend error: invalid key\n")},
      {"blank stderr falls back to stdout", exited(2, "usage\n", " \n"),
       std::unexpected("usage\n")},
      {"access denied on stderr", exited(1, "", "Access denied\n"),
       std::unexpected("Access denied\n" + kTip)},
      {"mixed case phrase", exited(1, "", "Operation Not Permitted"),
       std::unexpected("Operation Not Permitted" + kTip)},
      {"phrase only on stdout, detail from stderr", exited(1, "PERMISSION DENIED", "failed\n"),
       std::unexpected("failed\n" + kTip)},
      {"must be run as root", exited(1, "this must be run as root\n", ""),
       std::unexpected("this must be run as root\n" + kTip)},
      {"phrase split across the two streams", exited(1, "access ", "denied"),
       std::unexpected("denied" + kTip)},
      {"dotted capital I is no match", exited(1, "", "perm\xC4\xB0ssion denied"),
       std::unexpected("perm\xC4\xB0ssion denied")},
      {"success with a phrase carries no tip", exited(0, "access denied", ""), "access denied"},
      {"runner error unchanged, never a tip",
       Outcome(std::unexpected("tailscale up did not finish within 120s and was stopped.")),
       std::unexpected("tailscale up did not finish within 120s and was stopped.")},
      {"start failure unchanged",
       Outcome(std::unexpected("could not run the Tailscale CLI (program not found). Is Tailscale "
                               "installed on this machine?")),
       std::unexpected("could not run the Tailscale CLI (program not found). Is Tailscale "
                       "installed on this machine?")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    // The arguments are made up, which shows that they are handed on without being looked at.
    EXPECT_EQ(run_tailscale({"up", "--x"}, "Done.", canned(c.run, &recorded)), c.result);
    EXPECT_EQ(recorded.program, "/opt/fake/tailscale");
    EXPECT_EQ(recorded.args, (std::vector<std::string>{"up", "--x"}));
    EXPECT_EQ(recorded.limit, std::chrono::seconds(ACTION_TIMEOUT_SECS));
  }
}

// The login name lands in a command the user pastes into a shell. A name is therefore put in only
// when it is made of harmless characters and does not begin with a dash; otherwise the text falls
// back to "$USER". On Windows the name plays no part.
TEST(PermissionTip, AdministratorOnWindowsOperatorOnLinux) {
  struct Case {
    const char* name;
    ToolPlatform platform;
    std::optional<std::string> login;
    const char* tip;
  };
  // The user's own shell fills in the name, and the quotes keep a name with a space in one piece,
  // so the odd name need not appear in the tip.
  const char* const kUnnamed =
      "Tip: run sudo tailscale set --operator=\"$USER\" once, then try again.";
  const std::vector<Case> cases = {
      {"windows", ToolPlatform::windows, "alice", "Tip: try starting Keyvane as administrator."},
      {"windows without a name", ToolPlatform::windows, std::nullopt,
       "Tip: try starting Keyvane as administrator."},
      {"plain name", ToolPlatform::posix, "alice",
       "Tip: run sudo tailscale set --operator=alice once, then try again."},
      {"dots, digits, dash, underscore", ToolPlatform::posix, "j.doe-2_x",
       "Tip: run sudo tailscale set --operator=j.doe-2_x once, then try again."},
      {"no name", ToolPlatform::posix, std::nullopt, kUnnamed},
      {"empty name", ToolPlatform::posix, "", kUnnamed},
      {"command substitution", ToolPlatform::posix, "$(rm -rf ~)", kUnnamed},
      {"separator", ToolPlatform::posix, "a;reboot", kUnnamed},
      {"space", ToolPlatform::posix, "a b", kUnnamed},
      {"quote", ToolPlatform::posix, "o'neil", kUnnamed},
      {"leading dash reads as an option", ToolPlatform::posix, "-x", kUnnamed},
      {"trailing dollar of a machine account", ToolPlatform::posix, "host$", kUnnamed},
      {"line feed", ToolPlatform::posix, "a\nb", kUnnamed},
      {"non-ASCII", ToolPlatform::posix, "j\xC3\xB6rg", kUnnamed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permission_tip(c.platform, c.login), c.tip);
  }
}

TEST(PermissionTip, NamesTheRealUserOnThisSystem) {
  testing::ScopedEnv env;
  // A false USER is set on purpose: a tip built from the environment would name the wrong account
  // for the operator setting.
  env.set("USER", "someone-else");
  const std::string tip = permission_tip();
  // getpwuid returns storage that a later call may overwrite, so the tip is built before this and
  // the name is copied into a string below.
  const passwd* entry = ::getpwuid(::getuid());
  // Must stop the test here, since entry is dereferenced next; a user id without a passwd entry
  // ends up here.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(tip, permission_tip(ToolPlatform::posix, std::string(entry->pw_name)));
  EXPECT_EQ(tip.find("someone-else"), std::string::npos) << "$USER is only the fallback";
}

// A report that could be parsed, so error stays empty, as do the three members telling who the
// machine is. The initializers go by position: a member added or moved in TailscaleStatus shifts
// them here and in unavailable.
TailscaleStatus read(std::string state, std::optional<std::string> tailnet,
                     std::optional<std::string> dns, std::vector<std::string> ips) {
  return TailscaleStatus{std::move(state), std::move(tailnet), std::move(dns), std::move(ips),
                         std::nullopt,     std::nullopt,       std::nullopt,   std::nullopt};
}

// The state word alone does not mark a failed query, because a report may itself say
// "Unavailable". What sets this record apart is that error is filled.
TailscaleStatus unavailable(std::string error) {
  return TailscaleStatus{"Unavailable",    std::nullopt, std::nullopt, {},
                         std::move(error), std::nullopt, std::nullopt, std::nullopt};
}

// Starts from read with no tailnet, name or addresses, then fills in the members read leaves
// empty.
TailscaleStatus who(std::string state, std::optional<std::string> user,
                    std::optional<std::string> host, std::optional<std::string> node) {
  TailscaleStatus status = read(std::move(state), std::nullopt, std::nullopt, {});
  status.user = std::move(user);
  status.hostName = std::move(host);
  status.nodeId = std::move(node);
  return status;
}

// Once stdout is exactly one JSON document, with nothing but JSON white space around it, the exit
// code and stderr no longer matter: exit 1 with a report still gives NeedsLogin. Otherwise the
// record is unavailable, with stderr untrimmed as its error, or a fixed text when stderr is blank.
// A runner error becomes the error as it is.
TEST(QueryStatus, CondensesEveryShapeOfReport) {
  // The DNS name ends in the root dot as the tool prints it; the expected record has it without.
  const std::string full =
      R"({"BackendState":"Running","CurrentTailnet":{"Name":"example.ts.net"},)"
      R"("Self":{"DNSName":"host.example.ts.net.","TailscaleIPs":["100.64.0.1","fd7a::1"]}})";
  struct Case {
    const char* name;
    // Both streams and the exit code are given, because the rows differ in which of them must win.
    Outcome run;
    // Absent and empty are kept apart: a missing state reads "Unknown" but an empty one stays "",
    // and an empty tailnet name is "" while a missing one has no value.
    TailscaleStatus status;
  };
  // A member of the wrong type counts as absent and does not spoil the rest. For a repeated member
  // the last one decides, even when it clears the value: Self as an object and then null leaves no
  // DNS name. 1e999 is too large for a double but must not make the document unreadable. The text
  // with a NUL is built with its length, 7, as it would otherwise end after "{}". The numeric
  // UserID 42 is looked up as the key "42", wherever the user map stands; a UserID given as a
  // string finds nobody.
  const std::vector<Case> cases = {
      {"running", exited(0, full, ""),
       read("Running", "example.ts.net", "host.example.ts.net", {"100.64.0.1", "fd7a::1"})},
      {"indented with surrounding JSON white space",
       exited(0, " \r\n\t{\n  \"BackendState\": \"Stopped\"\n}\n\t ", ""),
       read("Stopped", std::nullopt, std::nullopt, {})},
      {"no BackendState", exited(0, R"({"Self":{"DNSName":"a."}})", ""),
       read("Unknown", std::nullopt, "a", {})},
      {"empty BackendState", exited(0, R"({"BackendState":""})", ""),
       read("", std::nullopt, std::nullopt, {})},
      {"BackendState of another type", exited(0, R"({"BackendState":{"x":1}})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"BackendState null", exited(0, R"({"BackendState":null})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"report's own Unavailable", exited(0, R"({"BackendState":"Unavailable"})", ""),
       read("Unavailable", std::nullopt, std::nullopt, {})},
      {"member names match case",
       exited(0, R"({"backendState":"Running","self":{"DNSName":"a"}})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"CurrentTailnet null",
       exited(0, R"({"BackendState":"NeedsLogin","CurrentTailnet":null})", ""),
       read("NeedsLogin", std::nullopt, std::nullopt, {})},
      {"CurrentTailnet without a string Name", exited(0, R"({"CurrentTailnet":{"Name":5}})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"CurrentTailnet a string", exited(0, R"({"CurrentTailnet":"x"})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"empty tailnet name", exited(0, R"({"CurrentTailnet":{"Name":""}})", ""),
       read("Unknown", "", std::nullopt, {})},
      {"no Self", exited(0, R"({"BackendState":"Running","CurrentTailnet":{"Name":"t"}})", ""),
       read("Running", "t", std::nullopt, {})},
      {"Self null", exited(0, R"({"BackendState":"Running","Self":null})", ""),
       read("Running", std::nullopt, std::nullopt, {})},
      {"several trailing dots", exited(0, R"({"Self":{"DNSName":"a.b.c..."}})", ""),
       read("Unknown", std::nullopt, "a.b.c", {})},
      {"dots only", exited(0, R"({"Self":{"DNSName":"..."}})", ""),
       read("Unknown", std::nullopt, "", {})},
      {"logged out empty name", exited(0, R"({"Self":{"DNSName":"","TailscaleIPs":null}})", ""),
       read("Unknown", std::nullopt, "", {})},
      {"non-strings among the addresses",
       exited(0, R"({"Self":{"TailscaleIPs":[1,"100.64.0.2",null,"fd7a::2",["x"],{}]}})", ""),
       read("Unknown", std::nullopt, std::nullopt, {"100.64.0.2", "fd7a::2"})},
      {"TailscaleIPs not an array", exited(0, R"({"Self":{"TailscaleIPs":"100.64.0.3"}})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"escaped text", exited(0, R"({"CurrentTailnet":{"Name":"a\u003cb\u0026c"}})", ""),
       read("Unknown", "a<b&c", std::nullopt, {})},
      {"huge numbers where nothing reads them",
       exited(0,
              R"({"BackendState":"Running","Peer":{"Rx":1e999},"Self":{"Tx":-1E+400,)"
              R"("DNSName":"a.","TailscaleIPs":[1e999,"100.64.0.4"]}})",
              ""),
       read("Running", std::nullopt, "a", {"100.64.0.4"})},
      {"huge number as the state", exited(0, R"({"BackendState":1e999})", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"the last of a repeated member counts",
       exited(0,
              R"({"BackendState":"Stopped","BackendState":"Running","Self":{"DNSName":"a."},)"
              R"("Self":null,"CurrentTailnet":{"Name":"t","Name":5}})",
              ""),
       read("Running", std::nullopt, std::nullopt, {})},
      {"top-level array", exited(0, R"([{"BackendState":"Running"}])", ""),
       read("Unknown", std::nullopt, std::nullopt, {})},
      {"top-level number", exited(0, "42", ""), read("Unknown", std::nullopt, std::nullopt, {})},
      {"exit 1 with a report", exited(1, R"({"BackendState":"NeedsLogin"})", "warning\n"),
       read("NeedsLogin", std::nullopt, std::nullopt, {})},
      {"empty output", exited(1, "", ""), unavailable("could not read Tailscale status.")},
      {"blank stderr", exited(1, "", " \n\xE2\x80\xA8"),
       unavailable("could not read Tailscale status.")},
      {"daemon not running",
       exited(1, "", "failed to connect to local tailscaled; it doesn't appear to be running\n"),
       unavailable("failed to connect to local tailscaled; it doesn't appear to be running\n")},
      {"stderr kept untrimmed", exited(1, "", "  oops  \n\n"), unavailable("  oops  \n\n")},
      {"plain text on stdout", exited(0, "Logged out.\n", ""),
       unavailable("could not read Tailscale status.")},
      {"truncated document", exited(0, R"({"BackendState":"Run)", "cut\n"), unavailable("cut\n")},
      {"document followed by text", exited(0, R"({"BackendState":"Running"} x)", ""),
       unavailable("could not read Tailscale status.")},
      {"two documents", exited(0, "{} {}", ""), unavailable("could not read Tailscale status.")},
      {"not JSON white space around it", exited(0, "\xC2\xA0{}", ""),
       unavailable("could not read Tailscale status.")},
      {"byte-order mark", exited(0, "\xEF\xBB\xBF{}", ""),
       unavailable("could not read Tailscale status.")},
      {"document, NUL, then text", exited(0, std::string("{}\0junk", 7), ""),
       unavailable("could not read Tailscale status.")},
      {"replacement character inside the report",
       exited(0, "{\"CurrentTailnet\":{\"Name\":\"a\xEF\xBF\xBD\"}}", ""),
       read("Unknown", "a\xEF\xBF\xBD", std::nullopt, {})},
      {"runner error",
       Outcome(std::unexpected("tailscale status did not finish within 10s and was stopped.")),
       unavailable("tailscale status did not finish within 10s and was stopped.")},
      {"who: the user map after Self",
       exited(0,
              R"({"BackendState":"Running","Self":{"ID":"nXyZ","HostName":"laptop","UserID":42},)"
              R"("User":{"7":{"LoginName":"bob"},"42":{"ID":42,"LoginName":"alice@example.com"}}})",
              ""),
       who("Running", "alice@example.com", "laptop", "nXyZ")},
      {"who: the user map before Self",
       exited(0, R"({"User":{"42":{"LoginName":"alice"}},"Self":{"UserID":42}})", ""),
       who("Unknown", "alice", std::nullopt, std::nullopt)},
      {"who: logged out, user 0", exited(0, R"({"Self":{"UserID":0,"HostName":"h","ID":""}})", ""),
       who("Unknown", std::nullopt, "h", "")},
      {"who: a user id the map lacks or of another kind",
       exited(0, R"({"Self":{"UserID":"42"},"User":{"42":{"LoginName":"alice"}}})", ""),
       who("Unknown", std::nullopt, std::nullopt, std::nullopt)},
      {"who: a login name that is no string",
       exited(0, R"({"Self":{"UserID":5},"User":{"5":{"LoginName":5}},"User":null})", ""),
       who("Unknown", std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    EXPECT_EQ(query_status(canned(c.run, &recorded)), c.status);
    // Checked for the failing rows too: how the report turns out must not change what is asked.
    EXPECT_EQ(recorded.args, (std::vector<std::string>{"status", "--json"}));
    // Status questions have a limit of their own, separate from the one for actions.
    EXPECT_EQ(recorded.limit, std::chrono::seconds(STATUS_TIMEOUT_SECS));
  }
}

// The serialized text is compared, so the order of the members counts, and so does null being
// written out for a missing value. The address list is the exception: without addresses it is []
// and not null.
TEST(StatusToJson, ListsAllFiveMembersInOrderWithNulls) {
  EXPECT_EQ(status_to_json(unavailable("could not read Tailscale status.")).dump(),
            R"({"state":"Unavailable","tailnet":null,"dnsName":null,"ips":[],)"
            R"("error":"could not read Tailscale status."})");
  EXPECT_EQ(status_to_json(read("Running", "t", "h.t", {"100.64.0.1", "fd7a::1"})).dump(),
            R"({"state":"Running","tailnet":"t","dnsName":"h.t","ips":["100.64.0.1","fd7a::1"],)"
            R"("error":null})");
  // Empty strings must come through as "" and not turn into null, which would blur empty with
  // unknown.
  EXPECT_EQ(status_to_json(read("", "", "", {})).dump(),
            R"({"state":"","tailnet":"","dnsName":"","ips":[],"error":null})");
  // Who the machine is stays out unless asked for.
  EXPECT_EQ(status_to_json(who("Running", "alice", "laptop", "7")).dump(),
            R"({"state":"Running","tailnet":null,"dnsName":null,"ips":[],"error":null})");
}

// The three extra members are appended behind the five, so a reader of the short form finds the
// same beginning in the long one.
TEST(StatusToJson, AddsWhoTheMachineIsAfterTheFiveWhenAsked) {
  EXPECT_EQ(status_to_json(who("Running", "alice", "laptop", "7"), true).dump(),
            R"({"state":"Running","tailnet":null,"dnsName":null,"ips":[],"error":null,)"
            R"("user":"alice","hostName":"laptop","nodeId":"7"})");
  // Asked for but unknown, the extra members are still present, as null.
  EXPECT_EQ(status_to_json(unavailable("no tool"), true).dump(),
            R"({"state":"Unavailable","tailnet":null,"dnsName":null,"ips":[],)"
            R"("error":"no tool","user":null,"hostName":null,"nodeId":null})");
}

// Runs the job at once, on the calling thread.
const Executor kInline = [](Job job) { job(); };

TEST(Commands, PassExactArgumentsAndTexts) {
  Recorded recorded;
  // The seams keep the address of recorded, which is why it is declared first and shared by the
  // calls below.
  auto seams = canned(exited(0, "", ""), &recorded);

  EXPECT_EQ(testing::await<std::string>([&](TextDone done) { disconnect(kInline, done, seams); }),
            "Disconnected.");
  EXPECT_EQ(recorded.args, std::vector<std::string>{"down"});

  auto runs = std::make_shared<std::vector<std::vector<std::string>>>();
  // A join reads the status before its up and again after it, hence two reports: the first
  // describes the machine found, the second has to say "Running" for the join to count as done.
  auto machine =
      testing::with_reports(canned(exited(0, "", ""), &recorded),
                            {testing::kFreshReport, R"({"BackendState":"Running"})"}, runs);
  EXPECT_EQ(
      testing::await<std::string>([&](TextDone done) { connect_key("", kInline, done, machine); }),
      "Connected successfully.");
  const std::vector<std::string> status{"status", "--json"};
  // An empty key has no content to pipe, so it goes as the bare --auth-key= argument. The order of
  // the three runs is part of the check.
  EXPECT_EQ(*runs, (std::vector<std::vector<std::string>>{
                       status,
                       {"up", "--auth-key=", std::string("--login-server=") + LOGIN_SERVER_URL},
                       status}));
  // The limit seen last by the canned tool is that of the up, so a join gets the long limit
  // although status questions surround it.
  EXPECT_EQ(recorded.limit, std::chrono::seconds(ACTION_TIMEOUT_SECS));

  // One report is enough here: after an up the tool itself refused, the result is its error and no
  // second look is taken.
  auto failing = testing::with_reports(canned(exited(1, "", "backend error: invalid key\n")),
                                       {testing::kFreshReport});
  EXPECT_EQ(
      testing::await<std::string>([&](TextDone done) { connect_key("k", kInline, done, failing); }),
      std::unexpected("backend error: invalid key\n"));
}

// What a join runs and says, from the machine's report before and after its `up` and the
// outcomes of `up` (and of the `down` that follows a join cut off).
TEST(Join, SwitchesChecksAndStopsAsTheMachineRequires) {
  const std::string login = std::string("--login-server=") + LOGIN_SERVER_URL;
  // The key is not among the arguments, which other processes may be able to list; the tool is
  // told to read it from its standard input.
  const std::vector<std::string> plain{"up", "--auth-key=file:/dev/stdin", login};
  // Expected when the machine already holds a login. Without the flag the tool could keep the
  // existing login and the new key would have no effect.
  std::vector<std::string> forced = plain;
  forced.push_back("--force-reauth");
  // A long text of several lines that must come back unchanged, including the command it suggests
  // and its trailing line feeds.
  const std::string revert =
      "Error: changing settings via 'tailscale up' requires mentioning all\n"
      "non-default flags. To proceed, either re-run your command with --reset or\n"
      "use the command below to explicitly mention the current value of\n"
      "all non-default settings:\n\n"
      "\ttailscale up --auth-key=file:/dev/stdin --force-reauth --login-server=" +
      std::string(LOGIN_SERVER_URL) +
      " --accept-dns=false --accept-routes --exit-node=100.64.0.9 "
      "--hostname='my laptop'\n\n";
  // Begins with a space because it is appended to the sentence that says why the join ended.
  const std::string stopped_text =
      " Tailscale was stopped so that it does not finish the join later.";
  // A row is one machine: its reports, what up and down answer, and what the join must then have
  // run and said.
  struct Case {
    const char* name;
    std::vector<std::string> reports;  // before, after
    Outcome up;
    // Has an effect only in rows where the join is cut off; elsewhere it is filled in because the
    // initializers go by position.
    Outcome down;
    // Raises the stop request while up is running, as opposed to before it starts.
    bool cancel;
    std::vector<std::string> up_args;
    // True where a down must follow. Stopping our own run of the tool does not stop the service,
    // which could still complete the join.
    bool downed;
    std::expected<std::string, std::string> result;
    // Last and with a default, so that just the row about an empty key has to name it.
    std::string key = "tskey-auth-k";
  };
  // The first report picks the arguments: running, or "HaveNodeKey":true in any other state, gives
  // the forced form; a fresh machine or an unreadable report gives the plain one. An empty key
  // stays plain even on a running machine. Afterwards exit 0 is not enough: the second report must
  // say "Running". A down follows a time limit or a cancel, but neither a refusal by the tool,
  // which has ended by itself, nor a failure to start, where nothing is under way.
  const std::vector<Case> cases = {
      {"an empty key on a running machine: no fresh login to wait for",
       {testing::running_report("alice"), testing::running_report("alice")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       {"up", "--auth-key=", login},
       false,
       "Connected successfully.",
       ""},
      {"fresh machine",
       {testing::kFreshReport, testing::running_report("alice")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       "Connected successfully."},
      {"running machine switches",
       {testing::running_report("alice"), testing::running_report("bob")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       forced,
       false,
       "Connected successfully."},
      {"stopped with a node key",
       {R"({"BackendState":"Stopped","HaveNodeKey":true})", testing::running_report("a")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       forced,
       false,
       "Connected successfully."},
      {"needs login but holds a node key (expired)",
       {R"({"BackendState":"NeedsLogin","HaveNodeKey":true})", testing::running_report("a")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       forced,
       false,
       "Connected successfully."},
      {"no report before: as ever",
       {"", testing::running_report("a")},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       "Connected successfully."},
      {"no user named",
       {testing::kFreshReport, R"({"BackendState":"Running"})"},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       "Connected successfully."},
      {"what the tool printed is the outcome",
       {testing::kFreshReport, testing::running_report("alice")},
       exited(0, "Some peers are advertising routes but --accept-routes is false\n", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       "Some peers are advertising routes but --accept-routes is false\n"},
      {"exit 0 but not running",
       {testing::kFreshReport, R"({"BackendState":"NeedsMachineAuth"})"},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       std::unexpected("the join did not take effect: this machine is not on the network "
                       "(Tailscale reports \u201cNeedsMachineAuth\u201d).")},
      {"exit 0, no status after",
       {testing::kFreshReport, ""},
       exited(0, "", ""),
       exited(0, "", ""),
       false,
       plain,
       false,
       std::unexpected("could not check the join: could not read Tailscale status.")},
      {"headscale's refusal",
       {testing::kFreshReport},
       exited(1, "", "backend error: authkey expired\n"),
       exited(0, "", ""),
       false,
       plain,
       false,
       std::unexpected("backend error: authkey expired\n")},
      {"settings check",
       {testing::running_report("alice")},
       exited(1, "", revert),
       exited(0, "", ""),
       false,
       forced,
       false,
       std::unexpected(revert)},
      {"time limit",
       {testing::kFreshReport},
       Outcome(std::unexpected("tailscale up did not finish within 120s and was stopped.")),
       exited(0, "", ""),
       false,
       plain,
       true,
       std::unexpected("tailscale up did not finish within 120s and was stopped." + stopped_text)},
      {"cancel",
       {testing::kFreshReport},
       Outcome(std::unexpected("tailscale up was cancelled and stopped.")),
       exited(0, "", ""),
       true,
       plain,
       true,
       std::unexpected("Join cancelled." + stopped_text)},
      {"cancel, and the service cannot be stopped",
       {testing::kFreshReport},
       Outcome(std::unexpected("tailscale up was cancelled and stopped.")),
       exited(1, "", "Access denied: prefs write access denied\n"),
       true,
       plain,
       true,
       std::unexpected("Join cancelled. Tailscale could not be stopped, so it may still finish "
                       "the join later: Access denied: prefs write access denied\n" +
                       kTip)},
      {"no tool to start",
       {""},
       Outcome(std::unexpected(std::string(TOOL_START_FAILURE) + "gone). Is Tailscale installed?")),
       exited(0, "", ""),
       false,
       plain,
       false,
       std::unexpected(std::string(TOOL_START_FAILURE) + "gone). Is Tailscale installed?")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each row, as a request raised in one row would cancel the joins after it.
    auto stop = StopRequest::make();
    auto runs = std::make_shared<std::vector<std::vector<std::string>>>();
    ToolSeams tool;
    tool.locate = [] { return std::string("tailscale"); };
    // Captures the row and the stop by reference, which holds because the join runs to its end
    // within this pass of the loop.
    tool.run = [&](const std::string&, const std::vector<std::string>& args, std::chrono::seconds,
                   const StartExtras& extras) {
      // Answered before the check of the stop below: that check is about the tool making the join,
      // not about the down that cleans up after it.
      if (args[0] == "down") return c.down;
      if (c.cancel) {
        EXPECT_TRUE(extras.stop == stop) << "the join's own stop reaches its tool";
      }
      return c.up;
    };
    std::vector<std::string> reports = c.reports;
    for (auto& report : reports) {
      // Stands for a status that cannot be read: the text is no JSON, so the query ends as
      // unavailable with its fixed error.
      if (report.empty()) report = "not a report";
    }
    const ToolSeams seams = testing::with_reports(tool, reports, runs);
    if (c.cancel) {
      // inner is a copy of the run made before the assignment replaces it. Taken by reference, the
      // new function would call itself without end.
      tool.run = [&, inner = tool.run](const std::string& p, const std::vector<std::string>& a,
                                       std::chrono::seconds l, const StartExtras& e) {
        // The request comes after the first status has been read and before up returns, so the
        // join sees an error from the runner and a raised stop together, and must report a cancel
        // and not that error.
        if (a[0] == "up") stop.request();
        return inner(p, a, l, e);
      };
    }
    // The seams above were built before the run was wrapped, so a cancel row needs them built
    // again around the new one.
    const ToolSeams used = c.cancel ? testing::with_reports(tool, reports, runs) : seams;
    EXPECT_EQ(join_network(c.key, used, stop), c.result);
    // Must stop the test, since the second entry is read next. The first is the status question,
    // the second the up.
    ASSERT_GE(runs->size(), 2u);
    EXPECT_EQ((*runs)[1], c.up_args);
    // Counted over the whole list, so a down that is repeated or comes where none belongs is
    // noticed as well.
    EXPECT_EQ(std::count(runs->begin(), runs->end(), std::vector<std::string>{"down"}),
              c.downed ? 1 : 0);
  }
}

// Covers the gap between the first status question and the up. Nothing has been sent to the
// service yet, so there is no down, and the message is the plain JOIN_CANCELLED without a word
// about stopping Tailscale.
TEST(Join, ACancelBeforeTheToolStartsRunsNothingMore) {
  auto runs = std::make_shared<std::vector<std::vector<std::string>>>();
  auto stop = StopRequest::make();
  ToolSeams tool = canned(exited(0, "", ""));
  const auto stopping = testing::with_reports(tool, {testing::kFreshReport}, runs);
  // A copy whose run is replaced next; stopping keeps the one that answers and records, and the
  // new function calls into it.
  ToolSeams seams = stopping;
  // The cancel comes while the status is being read.
  seams.run = [&](const std::string& p, const std::vector<std::string>& a, std::chrono::seconds l,
                  const StartExtras& e) {
    // Raised before the answer is returned, so the join gets a good report and must look at the
    // stop before it goes on.
    stop.request();
    return stopping.run(p, a, l, e);
  };
  EXPECT_EQ(join_network("k", seams, stop), std::unexpected(std::string(JOIN_CANCELLED)));
  EXPECT_EQ(*runs, (std::vector<std::vector<std::string>>{{"status", "--json"}}));
}

// The same join is made with a usable, a missing and an unset XDG_RUNTIME_DIR and with three
// endings. Arguments, piped input and the empty folder must be the same throughout, because the
// key travels by pipe and needs no file.
TEST(Commands, HandTheKeyOverThroughThePipeTheToolReadsWhateverTheRuntimeFolder) {
  // Outer blanks, quotes, a dollar sign and a final line feed would show trimming, quoting or
  // expansion by a shell on the way.
  const std::string key = "  tskey-auth \"quoted\" 'single' $HOME\n";
  testing::TempDir runtime;
  struct Case {
    const char* name;
    // No value unsets the variable; the stale case names a folder that was not created.
    std::optional<std::string> runtime_dir;
    // A function and not a ready outcome, so that one row can throw in place of answering.
    std::function<Outcome()> end;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {"success", runtime.path().string(), [] { return Outcome(exited(0, "", "")); },
       "Connected successfully."},
      {"stale XDG_RUNTIME_DIR", (runtime.path() / "gone").string(),
       [] { return Outcome(exited(0, "", "")); }, "Connected successfully."},
      {"no XDG_RUNTIME_DIR", std::nullopt, [] { return Outcome(exited(0, "", "")); },
       "Connected successfully."},
      {"refused", runtime.path().string(), [] { return Outcome(exited(1, "", "backend error\n")); },
       std::unexpected("backend error\n")},
      {"internal failure", runtime.path().string(),
       []() -> Outcome { throw std::runtime_error("boom"); },
       std::unexpected("connect task failed: boom")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    c.runtime_dir ? env.set("XDG_RUNTIME_DIR", *c.runtime_dir) : env.unset("XDG_RUNTIME_DIR");
    std::vector<std::string> args;
    // Declared outside the fake so that they can be examined once the join has ended, including
    // the row where the run throws.
    StartExtras extras;
    ToolSeams seams;
    seams.locate = [] { return std::string("tailscale"); };
    seams.run = [&](const std::string&, const std::vector<std::string>& a, std::chrono::seconds,
                    const StartExtras& e) {
      // Noted before end is called, because in the throwing row nothing after that call would run.
      args = a;
      extras = e;
      return c.end();
    };
    // The second report is needed by the rows that succeed; a refused or throwing up ends the join
    // before it is read.
    const auto machine =
        testing::with_reports(seams, {testing::kFreshReport, R"({"BackendState":"Running"})"});
    EXPECT_EQ(testing::await<std::string>(
                  [&](TextDone done) { connect_key(key, kInline, done, machine); }),
              c.result);
    EXPECT_EQ(args, (std::vector<std::string>{"up", "--auth-key=file:/dev/stdin",
                                              std::string("--login-server=") + LOGIN_SERVER_URL}));
    EXPECT_EQ(extras.input, key) << "the key exactly as the page sent it";
    EXPECT_TRUE(extras.outlives_program) << "a join finishes on its own";
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path())) << "nothing is written anywhere";
  }
}

// Looks at the start extras, which the canned tool drops. A join has to survive the program's exit
// and may carry input; a down and a status question do neither.
TEST(Commands, OnlyJoinsReadStandardInputAndOutliveTheProgram) {
  std::vector<StartExtras> seen;
  // "{}" is a valid report, so the status question succeeds as well as the down.
  ToolSeams seams = canned(exited(0, "{}", ""));
  seams.run = [&](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                  const StartExtras& extras) {
    seen.push_back(extras);
    return Outcome(exited(0, "{}", ""));
  };
  (void)testing::await<std::string>([&](TextDone done) { disconnect(kInline, done, seams); });
  (void)testing::await<TailscaleStatus>(
      [&](StatusDone done) { tailscale_status(kInline, done, seams); });
  (void)testing::await<std::string>([&](TextDone done) {
    // The join's status questions are answered by the report and do not reach the list, which is
    // why three commands leave three entries. How this join ends is of no interest here.
    connect_key("", kInline, done, testing::with_reports(seams, {testing::kFreshReport}));
  });
  // Must stop the test if an entry is missing, as the lines below index all three.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].input, std::nullopt) << "down";
  EXPECT_FALSE(seen[0].outlives_program);
  EXPECT_EQ(seen[1].input, std::nullopt) << "status";
  EXPECT_FALSE(seen[1].outlives_program);
  EXPECT_EQ(seen[2].input, std::nullopt) << "an empty key is an argument of its own";
  EXPECT_TRUE(seen[2].outlives_program);
}

// The limit includes its own value: a key of 4096 bytes is taken, one of 4097 is refused with both
// numbers in the message.
TEST(Commands, RefuseAKeyLongerThanThePipeTakesAtOnce) {
  bool ran = false;
  ToolSeams seams = canned(exited(0, "", ""));
  seams.run = [&](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                  const StartExtras&) {
    ran = true;
    return Outcome(exited(0, "", ""));
  };
  // The report says "Running" so that the longest key can end in success.
  seams = testing::with_reports(seams, {R"({"BackendState":"Running"})"});
  const std::string longest(MAX_CHILD_INPUT, 'k');
  EXPECT_EQ(testing::await<std::string>(
                [&](TextDone done) { connect_key(longest, kInline, done, seams); }),
            "Connected successfully.");
  // The first join has set the flag; without the reset the last check would fail whatever the
  // second one did.
  ran = false;
  EXPECT_EQ(testing::await<std::string>(
                [&](TextDone done) { connect_key(longest + "k", kInline, done, seams); }),
            std::unexpected("could not hand the key to the Tailscale CLI: it is 4097 bytes long, "
                            "more than 4096"));
  // The length is checked before up is started, so a refused key leaves the machine as it was.
  EXPECT_FALSE(ran);
}

// However a job ends, the caller must get an answer, or the one waiting would hang. Covered are a
// job that throws, one that is discarded unrun, and an executor that refuses to take it. The text
// starts with the command's own name in all three.
TEST(Commands, ReportAbnormalJobEndsAsTaskFailures) {
  // The run throws whatever it is asked, so the join fails at its first status question, before
  // any up.
  ToolSeams throwing;
  throwing.locate = [] { return std::string("tailscale"); };
  throwing.run = [](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                    const StartExtras&) -> Outcome {
    throw std::runtime_error(
        "could not start an output reader: Resource temporarily unavailable (os error 11)");
  };
  EXPECT_EQ(testing::await<std::string>(
                [&](TextDone done) { connect_key("k", kInline, done, throwing); }),
            std::unexpected("connect task failed: could not start an output reader: Resource "
                            "temporarily unavailable (os error 11)"));
  EXPECT_EQ(
      testing::await<std::string>([&](TextDone done) { disconnect(kInline, done, throwing); }),
      std::unexpected("disconnect task failed: could not start an output reader: Resource "
                      "temporarily unavailable (os error 11)"));
  // An exception comes back as an error, unlike an unreadable status, which is a successful answer
  // holding an "Unavailable" record.
  EXPECT_EQ(testing::await<TailscaleStatus>(
                [&](StatusDone done) { tailscale_status(kInline, done, throwing); }),
            std::unexpected("status task failed: could not start an output reader: Resource "
                            "temporarily unavailable (os error 11)"));

  // Takes the job and lets it be destroyed. Since nothing runs, the answer has to come from the
  // job going away.
  const Executor dropping = [](Job) {};
  EXPECT_EQ(testing::await<std::string>(
                [&](TextDone done) { disconnect(dropping, done, canned(exited(0, "", ""))); }),
            std::unexpected("disconnect task failed: the task was cancelled before it ran"));

  // Throws in the caller's own thread before the job has run, so the command must turn that into
  // an answer and not let it escape.
  const Executor refusing = [](Job) { throw std::runtime_error("pool is shut down"); };
  EXPECT_EQ(
      testing::await<TailscaleStatus>(
          [&](StatusDone done) { tailscale_status(refusing, done, canned(exited(0, "{}", ""))); }),
      std::unexpected("status task failed: the task could not be started: pool is shut down"));
}

// The job has already answered when the executor fails. Reporting the late exception too would
// call the completion twice, with a success and then an error.
TEST(Commands, CompleteOnceWhenTheExecutorRunsAndThenThrows) {
  int calls = 0;
  const Executor runs_then_throws = [](Job job) {
    job();
    throw std::runtime_error("late");
  };
  disconnect(
      runs_then_throws,
      [&](std::expected<std::string, std::string> outcome) {
        // Counted, because a second call with the same outcome would pass the comparison below.
        ++calls;
        EXPECT_EQ(outcome, "Disconnected.");
      },
      canned(exited(0, "", "")));
  EXPECT_EQ(calls, 1);
}

// Floods the commands with 300 calls and measures how many runs of the tool overlap.
TEST(Commands, RunTheToolAFewAtATimeHoweverManyAreAskedFor) {
  std::atomic<int> inside{0};
  // The highest value inside has reached, raised by the runs themselves from several threads.
  std::atomic<int> most{0};
  ToolSeams seams = canned(exited(0, "{}", ""));
  seams.run = [&](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                  const StartExtras&) {
    const int now = ++inside;
    // Raises most to now without losing a higher value from another thread. With now at 5 and seen
    // at 3, if another run stores 4 first, the exchange fails and puts 4 into seen, and the loop
    // tries again; had it stored 6, the loop would end with 6 kept.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Keeps a run inside long enough for others to overlap with it; otherwise the upper limit
    // might not be reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    return Outcome(exited(0, "{}", ""));
  };
  // Guards answered and refused, which completions change from different threads.
  std::mutex mutex;
  std::condition_variable all_done;
  int answered = 0;
  int refused = 0;
  constexpr int kCalls = 300;
  for (int i = 0; i < kCalls; ++i) {
    // Takes its argument as auto because the commands answer with either a text or a status
    // record.
    auto done = [&](auto outcome) {
      std::lock_guard lock(mutex);
      // Other errors are not counted, so the check at the end is about joins turned away and
      // nothing else.
      if (!outcome && outcome.error() == JOIN_UNDER_WAY) ++refused;
      if (++answered == kCalls) all_done.notify_all();
    };
    // Leaves and status queries share the one limit; a join beside them is one at a time.
    if (i % 3 == 0) tailscale_status(thread_executor(), done, seams);
    // Together with the lines around it this spreads the 300 calls evenly, 100 of each kind.
    if (i % 3 == 1) disconnect(thread_executor(), done, seams);
    if (i % 3 == 2) connect_key("k", thread_executor(), done, seams);
  }
  std::unique_lock lock(mutex);
  // The count is checked before waiting, so a last answer that came before this point is not
  // missed.
  ASSERT_TRUE(
      all_done.wait_for(lock, std::chrono::seconds(60), [&] { return answered == kCalls; }));
  // The extra one is the single join, which runs beside the shared limit and does not use up a
  // place in it.
  EXPECT_LE(most, static_cast<int>(MAX_TOOL_RUNS) + 1);
  // Without a lower bound, commands run strictly one after another would pass too.
  EXPECT_GE(most, static_cast<int>(MAX_TOOL_RUNS));
  EXPECT_GT(refused, 0) << "joins asked for while one ran were not refused";
}

// The tool can make one join at a time, and one may hang for two minutes: joins asked for
// meanwhile are refused at once, and status questions and leaves never wait behind it.
TEST(Commands, AHangingJoinLeavesTheStatusAndLeavesTheirTurns) {
  // Guards release, first and answered, which the test shares with the worker threads.
  std::mutex mutex;
  // One variable serves the hanging join and the test's own waits, so changes are announced with
  // notify_all and each waiter checks its own condition.
  std::condition_variable changed;
  bool release = false;
  ToolSeams seams = canned(exited(0, "{}", ""));
  seams.run = [&](const std::string&, const std::vector<std::string>& args, std::chrono::seconds,
                  const StartExtras&) {
    if (args.front() == "up") {
      std::unique_lock lock(mutex);
      // Waiting gives up the mutex, so the other commands can go on counting their answers while
      // the join hangs. Later joins find release already true and pass straight through.
      changed.wait(lock, [&] { return release; });
    }
    // Running, as a join must leave the machine to have worked.
    return Outcome(exited(0, args.front() == "status" ? R"({"BackendState":"Running"})" : "", ""));
  };
  // Empty for as long as the join is under way, which is checked before it is released.
  std::optional<std::expected<std::string, std::string>> first;
  connect_key(
      "tskey-first", thread_executor(),
      [&](auto outcome) {
        std::lock_guard lock(mutex);
        first = std::move(outcome);
        changed.notify_all();
      },
      seams);

  // The first join must count as under way as soon as its call returns, even if its thread has not
  // reached the tool yet; otherwise one of these could slip in.
  for (int i = 0; i < 3; ++i) {
    // Read right after the call and without the lock, because the refusal has to arrive on the
    // calling thread before connect_key returns.
    std::optional<std::expected<std::string, std::string>> again;
    connect_key(
        "tskey-other", thread_executor(), [&](auto outcome) { again = outcome; }, seams);
    EXPECT_EQ(again, std::unexpected(std::string(JOIN_UNDER_WAY))) << "answered on the spot";
  }
  int answered = 0;
  // Twice the limit in rounds of two commands makes four times as many calls as there are places,
  // so places must also be handed back and reused while the join hangs.
  for (std::size_t i = 0; i < 2 * MAX_TOOL_RUNS; ++i) {
    auto count = [&](auto outcome) {
      EXPECT_TRUE(outcome.has_value());
      std::lock_guard lock(mutex);
      ++answered;
      changed.notify_all();
    };
    tailscale_status(thread_executor(), count, seams);
    disconnect(thread_executor(), count, seams);
  }
  {
    // Lives in a block of its own: the join after it runs up, which takes this same mutex, and
    // would wait for good if the lock were still held.
    std::unique_lock lock(mutex);
    // The time limit turns a status or leave stuck behind the join into a failed check and not a
    // test that hangs.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return answered == static_cast<int>(4 * MAX_TOOL_RUNS);
    })) << "status and leave waited behind the join";
    EXPECT_FALSE(first) << "the join ended early";
    // Set whether or not the checks above passed, as the hanging thread would otherwise not come
    // back.
    release = true;
    changed.notify_all();
    // Must stop the test on a timeout, because first is dereferenced after the block.
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return first.has_value(); }));
  }
  EXPECT_EQ(*first, "Connected successfully.");
  // Once it has ended the next one is taken.
  EXPECT_EQ(testing::await<std::string>(
                [&](TextDone done) { connect_key("tskey-other", thread_executor(), done, seams); }),
            "Connected successfully.");
}

// A tool that exits 1 and prints nothing is still an answer to the question: the command succeeds,
// and the failure is inside the record.
TEST(Commands, StatusCommandSucceedsWithTheRecord) {
  auto outcome = testing::await<TailscaleStatus>([&](StatusDone done) {
    tailscale_status(thread_executor(), done, canned(exited(1, "", "")));
  });
  EXPECT_EQ(outcome, unavailable("could not read Tailscale status."));
}

}  // namespace
}  // namespace keyvane
