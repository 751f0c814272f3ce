/*
 * Drives the command table from the outside: a test builds a call, hands it to `route_command` or
 * `dispatch_command`, and compares the reply with the exact value or message expected. `Harness`
 * records the replies and counts the jobs handed out, while scoped environment variables point the
 * store at a temporary folder and, for the Tailscale commands, PATH at a small script. Replies can
 * arrive on other threads, so tests wait for a number of them before looking. A context made by
 * `Harness::context` is bare; tests that need the memory of a window or a store queue set it on
 * their own copy.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../support/temp_env.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Collects replies (from any thread) and counts the jobs the command table hands out, so a
// refusal can be shown to have started nothing.
struct Harness {
  // Must stay above `xdg`: members are initialised in the order they are declared, and `xdg` takes
  // its value from this folder's path.
  TempDir data;
  ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  // Raised on the thread that hands a job out, before the job's own thread starts, and read by the
  // tests without the mutex, hence atomic.
  std::atomic<int> jobs{0};
  // Guards `replies` and `codes`, which job threads fill while the test's thread waits on
  // `changed`.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, Json>> replies;
  std::vector<std::string> codes;  // each reply's failure code, in the same order

  // Each job gets a detached thread that nobody joins, and its reply writes into this Harness. A
  // test that starts a job must therefore wait for its reply before the Harness goes out of scope.
  // Every call returns a new context, but all of them count into the same `jobs`.
  CommandContext context() {
    return {{"com.brontel.keyvane"}, [this](Job job) {
              ++jobs;
              std::thread(std::move(job)).detach();
            }};
  }

  CommandCall call(std::string name, const Json& args = Json::object()) {
    return call_args(std::move(name), args);
  }
  // Takes arguments in either form, a ready Json value or text that has not been parsed, so the
  // same recording reply serves both.
  CommandCall call_args(std::string name, CallArgs args) {
    return {std::move(name), std::move(args),
            CommandReply([this](bool ok, const Json& v, std::string_view code) {
              // One lock covers both pushes, so a reply and its code always share an index.
              std::lock_guard lock(mutex);
              replies.emplace_back(ok, v);
              codes.emplace_back(code);
              // Notified with the lock still held: a waiter cannot return, and perhaps destroy the
              // Harness, until this call has finished with `changed`.
              changed.notify_all();
            })};
  }

  // Waits until `count` replies have been recorded in `replies`, those of earlier calls included,
  // and returns a copy of them all, which may be more than `count`. `wait_for(0)` returns at once
  // and serves as a snapshot. After 20 seconds it records a failure but still returns the shorter
  // list, so a caller that indexes into it should check the size first.
  std::vector<std::pair<bool, Json>> wait_for(size_t count) {
    std::unique_lock lock(mutex);
    bool done =
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return replies.size() >= count; });
    EXPECT_TRUE(done) << "only " << replies.size() << " of " << count << " replies arrived";
    return replies;
  }

  // Runs one call that must be answered before route_command returns (or soon after).
  std::pair<bool, Json> route_args(std::string name, CallArgs args) {
    route_command(call_args(std::move(name), std::move(args)), context());
    // The count includes earlier replies. On a Harness that already has one, this returns at once,
    // and the last entry is this call's only if it was answered before `route_command` returned.
    auto got = wait_for(1);
    // On a timeout the caller gets {false, null} rather than a read past the end of an empty list.
    return got.empty() ? std::pair<bool, Json>{} : got.back();
  }
  std::pair<bool, Json> route(std::string name, const Json& args = Json::object()) {
    return route_args(std::move(name), args);
  }
};

// A `tailscale` on PATH that runs for a minute: a join of it stays under way until cancelled.
struct HangingTool {
  // The body runs after all members are initialised, so `bin` exists although it is declared
  // below. With `exec` the sleep takes over the script's process, so ending that process ends the
  // sleep and leaves no child behind.
  HangingTool() { testing::write_script(bin.path() / "tailscale", "exec sleep 60\n"); }
  // Both folders come before the variables that are built from their paths.
  TempDir bin;
  TempDir runtime;
  ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", runtime.path().string()};
  // The script's folder is searched first; the system folders stay because the script itself needs
  // `sleep`.
  ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
};

// Copies share one completion: resolving `copy` marks `reply` completed as well, and the two later
// answers are dropped without reaching the sink.
TEST(CommandReply, CompletesOnceWhateverComesLater) {
  int calls = 0;
  Json seen;
  CommandReply reply([&](bool ok, const Json& value) {
    ++calls;
    seen = Json{{"ok", ok}, {"value", value}};
  });
  CommandReply copy = reply;
  copy.resolve("first");
  reply.reject("second");
  copy.resolve("third");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (Json{{"ok", true}, {"value", "first"}}));
  EXPECT_TRUE(reply.completed());
}

TEST(CommandReply, JsonTextGoesToTheTextSinkOrIsParsedForTheValueSink) {
  std::vector<std::string> texts;
  std::vector<Json> values;
  const auto value_sink = [&](bool, const Json& value) { values.push_back(value); };
  CommandReply with_text(value_sink, [&](std::string text) { texts.push_back(std::move(text)); });
  with_text.resolve_json_text(R"({"groups":[]})");
  // Already answered through the text sink, so this must not reach the value sink either; `values`
  // stays empty.
  with_text.resolve(nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{R"({"groups":[]})"});
  EXPECT_TRUE(values.empty()) << "a reply completes once, whichever way";

  // With no text sink the JSON text is parsed first, and the value sink receives the object, not a
  // string.
  CommandReply without_text(value_sink);
  without_text.resolve_json_text(R"({"groups":[{"id":"g"}]})");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].dump(), R"({"groups":[{"id":"g"}]})");
}

TEST(ParseCallJson, RefusesRunawayNestingInsteadOfOverflowingTheStack) {
  // A deep value followed by another member is what made building an ordered value recurse.
  std::string deep = "{\"store\":{\"x\":" + std::string(1'000'000, '[') +
                     std::string(1'000'000, ']') + ",\"groups\":[]}}";
  // A million nested arrays must come back as an ordinary error; a parser that recursed once per
  // level would crash the test program instead.
  auto refused = parse_call_json(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nested more than 128 levels deep");

  // One object around 100 arrays makes 101 levels, under the limit of 128.
  std::string fits = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(parse_call_json(fits));
  auto broken = parse_call_json("{\"a\":");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST(ParseCallJson, ReadsByTheRulesOfTheCatalogueFile) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string text;
    std::string refusal;  // empty: accepted
  };
  // Columns count bytes from 1. In the `\x80` case the six bytes `{"a":"` come first, so the bad
  // byte is column 7; after `\xC3` at column 7 it is the `(` at column 8 that is refused. The NUL
  // case needs the `s` literal, since a plain C string would end at the NUL and leave just `{}`.
  const std::vector<Case> cases{
      {"object", R"({"store":{"groups":[]}})", ""},
      {"white space around", " \t{}\r\n", ""},
      {"huge number in a member", R"({"x":1e999,"y":[-1E+400]})", ""},
      {"byte-order mark", "\xEF\xBB\xBF{}", "parse error: expected value at line 1 column 1"},
      {"NUL after the value", "{}\0{\"store\":5}"s,
       "parse error: trailing characters at line 1 column 3"},
      {"second value", "{} {}", "parse error: trailing characters at line 1 column 4"},
      {"raw control character", "{\"a\":\"\x01\"}",
       "parse error: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 7"},
      // keyvane-invoke's arguments come as whatever bytes the shell passed.
      {"a byte that starts no character", "{\"a\":\"\x80\"}",
       "parse error: invalid UTF-8 in string at line 1 column 7"},
      {"an overlong form", "{\"a\":\"\xC0\xAF\"}",
       "parse error: invalid UTF-8 in string at line 1 column 7"},
      {"a byte past the last lead", "{\"a\":\"\xF5\x80\x80\x80\"}",
       "parse error: invalid UTF-8 in string at line 1 column 7"},
      {"a character cut short", "{\"a\":\"\xC3(\"}",
       "parse error: invalid UTF-8 in string at line 1 column 8"},
      {"a whole character", "{\"a\":\"\xC3\xA9\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = parse_call_json(c.text);
    EXPECT_EQ(read ? "" : read.error(), c.refusal);
    if (read) {
      EXPECT_EQ(read->text(), c.text) << "kept as it came";
    }
  }
}

TEST(DispatchCommand, StoreArgumentFollowsTheFileRules) {
  struct Case {
    const char* label;
    std::string args;
    std::string refusal;  // empty: saved
  };
  // A number too large for a double matters only where a value is read: 1e999 in place of a key is
  // refused, while the same number in the unused members `n` and `v` is skipped and the store is
  // saved.
  const std::vector<Case> cases{
      {"store twice", R"({"store":{"groups":[]},"store":{"groups":[]}})",
       "invalid args `store` for command `save_store`: duplicate field `store`"},
      {"groups twice", R"({"store":{"groups":[],"groups":[]}})",
       "invalid args `store` for command `save_store`: duplicate field `groups`"},
      {"key id twice",
       R"({"store":{"groups":[{"id":"g","name":"n","keys":[{"id":"k","id":"l","name":"m","authKey":""}]}]}})",
       "invalid args `store` for command `save_store`: duplicate field `id`"},
      {"number where the key goes",
       R"({"store":{"groups":[{"id":"g","name":"n","keys":[1e999]}]}})",
       "invalid args `store` for command `save_store`: number out of range"},
      {"huge numbers skipped", R"({"n":1e999,"store":{"v":-1e999,"groups":[]}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new data folder for each case, so a file saved by one case cannot satisfy or spoil the
    // check of another.
    Harness h;
    auto args = parse_call_json(c.args);
    // All these texts pass `parse_call_json`, even those with duplicate fields, so the refusals
    // below come from the command reading its argument.
    ASSERT_TRUE(args) << args.error();
    auto [ok, value] = h.route_args("save_store", std::move(*args));
    if (c.refusal.empty()) {
      EXPECT_TRUE(ok) << value.dump();
      EXPECT_TRUE(std::filesystem::exists(h.data.path() / "com.brontel.keyvane" / "store.json"));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, Json(c.refusal));
      EXPECT_FALSE(std::filesystem::exists(h.data.path() / "com.brontel.keyvane" / "store.json"));
    }
  }
}

TEST(DispatchCommand, RefusesNamesOutsideTheTable) {
  for (const char* name : {"Load_store", "load_store ", " load_store", "LOAD_STORE", "", "nope"}) {
    SCOPED_TRACE(name);
    Harness h;
    // `dispatch_command` reports an unknown name by returning false; through `route_command` the
    // same name gets a failure reply. Names must match to the letter, including case and
    // surrounding spaces.
    bool taken = dispatch_command(h.call(name), h.context());
    EXPECT_FALSE(taken);
    auto [ok, value] = h.route(name);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, Json(std::string("Command ") + name + " not found"));
    EXPECT_EQ(h.jobs, 0);
  }
}

struct Refusal {
  const char* name;
  CallArgs args;
  const char* message;
};

// Arguments as the bridge hands them on: text nobody has read yet.
CallArgs unread(std::string text) {
  // Bypasses `parse_call_json`, so the command itself is the first to meet broken text such as
  // `{"a":1,}` and must refuse it.
  return CallArgs::from_unchecked(SharedText::copy_of(std::move(text)));
}

TEST(DispatchCommand, RefusesBadArgumentsBeforeRunning) {
  // Two shapes of message: when the arguments as a whole cannot be used, the text names just the
  // command; when one argument is missing or has the wrong type, it names that argument too.
  const std::vector<Refusal> cases = {
      {"save_store", Json::object(),
       "invalid args `store` for command `save_store`: command save_store missing required key "
       "store"},
      {"save_store", Json{{"store", Json::object()}},
       "invalid args `store` for command `save_store`: missing field `groups`"},
      {"save_store", Json{{"store", {{"groups", nullptr}}}},
       "invalid args `store` for command `save_store`: invalid type: null, expected a list"},
      {"connect_key", Json::object(),
       "invalid args `authKey` for command `connect_key`: command connect_key missing required "
       "key authKey"},
      {"connect_key", Json{{"authKey", nullptr}},
       "invalid args `authKey` for command `connect_key`: invalid type: null, expected a string"},
      {"connect_key", Json{{"authKey", 5}},
       "invalid args `authKey` for command `connect_key`: invalid type: integer `5`, expected a "
       "string"},
      // Commands that take no arguments still refuse what is not an object, or not JSON.
      {"disconnect", Json::array(), "invalid args for command `disconnect`: expected an object"},
      {"load_store", unread("[]"), "invalid args for command `load_store`: expected an object"},
      {"tailscale_status", unread(R"({"a":tru})"),
       "invalid args for command `tailscale_status`: invalid literal"},
      {"tailscale_status", Json{{"identity", "yes"}},
       "invalid args `identity` for command `tailscale_status`: invalid type: string, expected a "
       "boolean"},
      {"tailscale_status", unread(R"({"identity":1})"),
       "invalid args `identity` for command `tailscale_status`: invalid type: integer `1`, "
       "expected a boolean"},
      {"disconnect", unread(R"({"a":1,})"),
       "invalid args for command `disconnect`: trailing comma"},
  };
  for (const auto& c : cases) {
    // Several cases share a command name, so the trace adds the argument text to tell them apart.
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args.text()));
    Harness h;
    auto [ok, value] = h.route_args(c.name, c.args);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value, Json(c.message));
    EXPECT_EQ(h.jobs, 0) << "a refused call must not start a Tailscale run";
    EXPECT_FALSE(std::filesystem::exists(h.data.path() / "com.brontel.keyvane" / "store.json"));
  }
}

TEST(DispatchCommand, StoreCommandsReplyBeforeReturningAndIgnoreExtraKeys) {
  Harness h;
  Json store = {{"groups",
                 {{{"id", "g1"},
                   {"name", "Home"},
                   {"extra", 1},
                   {"keys", {{{"id", "k1"}, {"name", "laptop"}, {"authKey", "hskey-auth-1"}}}}}}}};
  route_command(h.call("save_store", {{"store", store}, {"unused", true}}), h.context());
  route_command(h.call("load_store", {{"ignored", "yes"}}), h.context());
  // Synchronous: both replies are already there, and no worker was used.
  ASSERT_EQ(h.replies.size(), 2u);
  EXPECT_EQ(h.replies[0], (std::pair<bool, Json>{true, nullptr}));
  // Unknown members are dropped on the way through the store, so the expected catalogue is the
  // saved one without `extra`.
  store["groups"][0].erase("extra");
  EXPECT_EQ(h.replies[1], (std::pair<bool, Json>{true, store}));
  EXPECT_EQ(h.replies[1].second.dump(), store.dump()) << "members keep their record order";
  EXPECT_EQ(h.jobs, 0);
}

TEST(DispatchCommand, AWindowsSaveRefusesToWriteOverAnotherProgramsUnlessToldToOverwrite) {
  Harness h;
  CommandContext window = h.context();
  // This is what makes a context behave as a window: its saves are checked against the store it
  // last loaded or saved. Contexts without it write unconditionally.
  window.store_seen = std::make_shared<StoreSeen>();
  const auto catalogue = [](const char* name) {
    return Json{{"groups", {{{"id", "g1"}, {"name", name}, {"keys", Json::array()}}}}};
  };
  const auto route = [&](const CommandContext& context, const char* name, Json args) {
    // Cleared so that `wait_for(1)` counts this call alone. `codes` is not cleared, so its indexes
    // no longer match `replies` in this test.
    h.replies.clear();
    route_command(h.call(name, args), context);
    return h.wait_for(1).back();
  };
  // Braces make a two-element array, [false, message]; the `reply` helper below turns a recorded
  // pair into the same shape so the two compare directly.
  const Json refused{false, STORE_CHANGED_OUTSIDE};
  const Json saved{true, nullptr};
  const auto reply = [](const std::pair<bool, Json>& r) { return Json{r.first, r.second}; };

  EXPECT_EQ(reply(route(window, "load_store", Json::object())).at(0), true);
  // keyvane-invoke's context keeps nothing: it writes whatever the window saw.
  EXPECT_EQ(reply(route(h.context(), "save_store", {{"store", catalogue("script")}})), saved);
  // The script saved after the window's load, so the window is behind. Leaving `overwrite` out and
  // passing false are refused alike, and a value that is not a boolean is refused as a bad
  // argument rather than taken as consent.
  EXPECT_EQ(reply(route(window, "save_store", {{"store", catalogue("window")}})), refused);
  EXPECT_EQ(
      reply(route(window, "save_store", {{"store", catalogue("window")}, {"overwrite", false}})),
      refused);
  EXPECT_EQ(
      reply(route(window, "save_store", {{"store", catalogue("window")}, {"overwrite", "yes"}})),
      (Json{false,
            "invalid args `overwrite` for command `save_store`: invalid type: string, "
            "expected a boolean"}));
  // Loading again brings the window up to date with the script's catalogue; the refused saves have
  // not touched it.
  EXPECT_EQ(reply(route(window, "load_store", Json::object())), (Json{true, catalogue("script")}));

  EXPECT_EQ(reply(route(h.context(), "save_store", {{"store", catalogue("script again")}})), saved);
  // The script has written once more, so only `overwrite` lets this save through. It also counts
  // as seen, which is why the next window save succeeds without the flag.
  EXPECT_EQ(
      reply(route(window, "save_store", {{"store", catalogue("window")}, {"overwrite", true}})),
      saved);
  EXPECT_EQ(reply(route(window, "save_store", {{"store", catalogue("window, later")}})), saved);
  EXPECT_EQ(reply(route(h.context(), "load_store", Json::object())),
            (Json{true, catalogue("window, later")}));
}

// The page tells these failures apart by their code alone; every other failure has none.
TEST(DispatchCommand, TheFailuresThePageActsOnCarryTheirCode) {
  if (testing::real_tailscale_installed()) GTEST_SKIP() << "a real tailscale is installed";
  Harness h;
  const HangingTool tool;
  CommandContext window = h.context();
  window.store_seen = std::make_shared<StoreSeen>();
  const Json store{{"groups", Json::array()}};
  const auto route = [&](const CommandContext& context, const char* name, Json args) {
    // Counts from the replies already there, since this test keeps them all. Taking the last entry
    // afterwards is right only while no other call answers in between; the join started further
    // down hangs, so it does not.
    const std::size_t before = h.wait_for(0).size();
    route_command(h.call(name, args), context);
    h.wait_for(before + 1);
    std::lock_guard lock(h.mutex);
    return std::make_pair(h.replies.back(), h.codes.back());
  };
  using Coded = std::pair<std::pair<bool, Json>, std::string>;

  // Loading with generation 2 makes a save that carries generation 1 out of date, and it is
  // refused as superseded.
  ASSERT_TRUE(route(window, "load_store", {{"generation", 2}}).first.first);
  EXPECT_EQ(route(window, "save_store", {{"store", store}, {"generation", 1}}),
            (Coded{{false, STORE_SUPERSEDED}, "store_superseded"}));
  // A save from outside the window. The next window save carries the current generation, 2, so the
  // outside change is what refuses it.
  ASSERT_TRUE(route(h.context(), "save_store", {{"store", store}}).first.first);
  EXPECT_EQ(route(window, "save_store", {{"store", store}, {"generation", 2}}),
            (Coded{{false, STORE_CHANGED_OUTSIDE}, "store_changed_outside"}));
  EXPECT_EQ(route(window, "save_store", Json::object()).second, "") << "a bad call has no code";

  // Not waited for, as it would hang. The test relies on the join counting as under way once
  // `route_command` returns, whether or not its thread has reached the tool yet.
  route_command(h.call("connect_key", {{"authKey", "tskey-secret"}}), h.context());
  EXPECT_EQ(route(h.context(), "connect_key", {{"authKey", "tskey-other"}}),
            (Coded{{false, JOIN_UNDER_WAY}, "join_under_way"}));
  const std::size_t before_cancel = h.wait_for(0).size();
  route_command(h.call("cancel_join"), h.context());
  h.wait_for(before_cancel + 2);  // the cancel's own answer, and the join's
  std::lock_guard lock(h.mutex);
  // The two answers may come in either order here, so the join's is searched for by value and its
  // position then gives its code, which is empty. The lock stays held because the lists are read
  // in place.
  const auto cancelled = std::ranges::find(h.replies, std::pair<bool, Json>{false, JOIN_CANCELLED});
  ASSERT_NE(cancelled, h.replies.end());
  EXPECT_EQ(h.codes[static_cast<std::size_t>(cancelled - h.replies.begin())], "");
}

TEST(DispatchCommand, StoreCommandsOnTheQueueReplyInArrivalOrderOffTheCallersThread) {
  Harness h;
  std::vector<std::thread::id> reply_threads;
  // Uses its own sink instead of `Harness::call` to note which thread each reply came from; it
  // does not fill `codes`.
  const auto call = [&](std::string name, Json args = Json::object()) {
    return CommandCall{std::move(name), std::move(args), CommandReply([&](bool ok, const Json& v) {
                         std::lock_guard lock(h.mutex);
                         h.replies.emplace_back(ok, v);
                         reply_threads.push_back(std::this_thread::get_id());
                         h.changed.notify_all();
                       })};
  };
  const auto catalogue = [](const char* name) {
    return Json{{"groups", {{{"id", "g1"}, {"name", name}, {"keys", Json::array()}}}}};
  };
  {
    // The inner block ends the queue's life right after the four calls, possibly with some still
    // waiting. The test needs all four answers regardless.
    SerialQueue queue;
    CommandContext context = h.context();
    context.store_queue = queue.executor();
    // A refusal between two saves keeps its place, and the load sees the last save.
    route_command(call("save_store", {{"store", catalogue("first")}}), context);
    route_command(call("save_store", Json::object()), context);
    route_command(call("save_store", {{"store", catalogue("second")}}), context);
    route_command(call("load_store"), context);
  }
  auto replies = h.wait_for(4);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], (std::pair<bool, Json>{true, nullptr}));
  EXPECT_FALSE(replies[1].first);
  EXPECT_EQ(replies[2], (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(replies[3], (std::pair<bool, Json>{true, catalogue("second")}));
  for (auto id : reply_threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(h.jobs, 0) << "the store commands never use the Tailscale executor";
}

TEST(DispatchCommand, TailscaleCommandsRunOnTheExecutorAndAllComplete) {
  if (testing::real_tailscale_installed()) GTEST_SKIP() << "a real tailscale is installed";
  Harness h;
  TempDir bin;
  // The pause in `status` lets the three runs overlap. `down` writes its line to standard error
  // and still exits 0, and that text, line feed included, becomes the value of a successful reply.
  testing::write_script(bin.path() / "tailscale",
                        "case \"$1\" in\n"
                        "  status) sleep 0.3; printf '{\"BackendState\":\"Stopped\"}' ;;\n"
                        "  down) echo 'Tailscale was already stopped.' >&2 ;;\n"
                        "esac\n");
  ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  // Two status queries at once, one asking who the machine is, and a leave beside them.
  route_command(h.call("tailscale_status"), h.context());
  route_command(h.call("tailscale_status", {{"identity", true}}), h.context());
  route_command(h.call("disconnect", {{"extra", 1}}), h.context());
  auto replies = h.wait_for(3);
  // One job per command, each counted before its thread starts, so the number is final once the
  // three calls have been routed.
  EXPECT_EQ(h.jobs, 3);
  const std::string plain =
      R"({"state":"Stopped","tailnet":null,"dnsName":null,"ips":[],"error":null})";
  const std::string identity =
      R"({"state":"Stopped","tailnet":null,"dnsName":null,"ips":[],"error":null,"user":null,)"
      R"("hostName":null,"nodeId":null})";
  std::vector<std::string> statuses;
  for (const auto& [ok, value] : replies) {
    EXPECT_TRUE(ok) << value.dump();
    if (value.is_object()) {
      statuses.push_back(value.dump());
    } else {
      EXPECT_EQ(value, Json("Tailscale was already stopped.\n"));
    }
  }
  // The two status replies may arrive in either order. Sorted, the identity report comes first:
  // the texts agree up to `"error":null`, where it goes on with a comma, which sorts before the
  // closing brace of the plain one.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{identity, plain}));
}

TEST(DispatchCommand, CancelJoinAnswersAtOnceAndEndsTheJoinUnderWay) {
  if (testing::real_tailscale_installed()) GTEST_SKIP() << "a real tailscale is installed";
  Harness h;
  const HangingTool tool;

  // With no join under way there is nothing to cancel, and the answer is a successful false, not a
  // failure.
  EXPECT_EQ(h.route("cancel_join"), std::make_pair(true, Json(false)));
  route_command(h.call("connect_key", {{"authKey", "tskey-secret"}}), h.context());
  route_command(h.call("cancel_join"), h.context());
  // The script would sleep for 60 seconds, far past the 20 that `wait_for` allows, so the third
  // reply arrives in time only if the cancel really ends the join.
  const auto replies = h.wait_for(3);
  ASSERT_EQ(replies.size(), 3u);
  // The cancel's own answer must come before the join's failure; true says that there was a join
  // to end.
  EXPECT_EQ(replies[1], std::make_pair(true, Json(true)));
  EXPECT_EQ(replies[2], std::make_pair(false, Json("Join cancelled.")));
}

}  // namespace
}  // namespace keyvane
