// keyvane-invoke is the scripted face of the command table: same table, same handlers, same
// data folder. These cases run the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "common/json.hpp"
#include "support/temp_env.hpp"

namespace keyvane {
namespace {

using testing::TempDir;

// The status is the exit code, or -1 when the command did not end by exiting.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the driver with a private data folder; `input` goes to its standard input.
Outcome invoke(const TempDir& data, const std::vector<std::string>& args,
               const std::string& input = "") {
  // Kept apart from data, so the redirected files do not appear in the folder the program works
  // on.
  TempDir io;
  std::string command = "XDG_DATA_HOME='" + data.path().string() + "' " KEYVANE_INVOKE_PATH;
  for (const auto& a : args) command += " '" + a + "'";  // test arguments hold no quote
  // The stream is a temporary, closed at the end of this statement, so the input is complete
  // before the command starts.
  std::ofstream(io.path() / "in") << input;
  command += " <'" + (io.path() / "in").string() + "' >'" + (io.path() / "out").string() +
             "' 2>'" + (io.path() / "err").string() + "'";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(io.path() / "out"),
          testing::read_file(io.path() / "err")};
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // exact standard output; empty means "check only the status"
};

// Status 1 goes with an error reply, which is also written to standard output. The rows show that
// unknown arguments are ignored, that command names are case-sensitive, and that a missing
// argument is told apart from one of the wrong type.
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
    // A new folder for each case, since load_store expects to find no groups.
    TempDir data;
    auto got = invoke(data, c.args);
    EXPECT_EQ(got.status, c.status) << got.err;
    EXPECT_EQ(got.out, c.out);
  }
}

// A usage error exits with 2 and leaves standard output empty, unlike a failed command, which
// exits with 1 and a JSON reply. The argument must be a JSON object, so a list, a string and a
// lone brace are refused, as is a third argument.
TEST(KeyvaneInvoke, UsageErrorsExitTwoWithAMessage) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"load_store", "[]"}, {"load_store", "\"x\""}, {"load_store", "{"},
           {"load_store", "{}", "extra"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.back());
    TempDir data;
    auto got = invoke(data, args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("usage: keyvane-invoke"), std::string::npos) << got.err;
  }
}

// The 3,000 authKey values of 51 characters come to 153,000 by themselves, already past the 128
// KiB Linux allows for one argument. The quote and tab in the names make escaping part of the
// round trip.
TEST(KeyvaneInvoke, ReadsALargeCatalogueFromStandardInputAndKeepsIt) {
  Json groups = Json::array();
  for (int g = 0; g < 300; ++g) {
    Json keys = Json::array();
    for (int k = 0; k < 10; ++k) {
      keys.push_back({{"id", "k" + std::to_string(g) + "-" + std::to_string(k)},
                      {"name", "key \"" + std::to_string(k) + "\"\t\u00e9"},
                      {"authKey", "hskey-auth-" + std::string(40, 'a' + k)}});
    }
    groups.push_back({{"id", "g" + std::to_string(g)}, {"name", "group/" + std::to_string(g)},
                      {"keys", keys}});
  }
  Json store = {{"groups", groups}};
  std::string args = Json{{"store", store}}.dump();
  ASSERT_GT(args.size(), 300'000u) << "the point is a catalogue beyond one argument's size";

  TempDir data;
  auto saved = invoke(data, {"save_store", "-"}, args);
  ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
  // A second process on the same folder, so the store can only come from what the first one saved.
  auto loaded = invoke(data, {"load_store"});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  // Compared as text, so the order of the keys and the escaping must survive too.
  EXPECT_EQ(loaded.out, (Json{{"ok", store}}.dump() + "\n"));
}

}  // namespace
}  // namespace keyvane
