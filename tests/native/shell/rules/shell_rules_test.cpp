/*
 * Checks the shell's decisions that can be made without a window: where a navigation may go, how a
 * page's message becomes a call and its reply, which context menu entries stay, when a dead web
 * process may reload, when a close goes ahead, and which embedded asset answers a path. Tables of
 * cases drive these tests, and SCOPED_TRACE names the row that failed. ReloadGuard and CloseRule
 * remember earlier calls, so each row feeds a new object its events in order. The bridge tests
 * hand accept_message() the same launch secret they write into the message. The asset tests first
 * build a small table from text compressed here, then check the one built into the program.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "shell/rules/close_rules.hpp"
#include "shell/rules/context_menu_rules.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/rules/web_process_rules.hpp"

namespace keyvane::shell {
namespace {
using namespace std::string_literals;

const std::vector<std::string> kExternal{"http", "https", "mailto", "tel"};

// An address of the own origin loads in place. A foreign one is refused, unless its scheme is in
// kExternal and the request is a new window or a link click with Ctrl or Shift held.
TEST(Navigation, EveryFrameLoadsOnlyTheOwnOriginAndOnlyWebMailAndPhoneLinksLeave) {
  using V = NavigationVerdict;
  struct Case {
    std::string uri;
    // new_window is enough by itself to ask for the desktop's opener; link_click and ctrl_or_shift
    // count only together, as the rows with just one of them show.
    bool new_window, link_click, ctrl_or_shift;
    V verdict;
  };
  const std::vector<Case> cases{
      {"keyvane://localhost/index.html", false, false, false, V::load},
      {"keyvane://localhost/", false, true, false, V::load},
      {"KEYVANE://LOCALHOST/x", false, false, false, V::load},
      {"keyvane://other/index.html", false, false, false, V::refuse},
      {"keyvane://localhost:8080/", false, false, false, V::refuse},
      {"keyvane://user@localhost/", false, false, false, V::refuse},
      {"https://example.com/", false, false, false, V::refuse},
      {"https://example.com/", false, true, false, V::refuse},
      {"data:text/html,<p>hi</p>", false, false, false, V::refuse},
      {"about:blank", false, false, false, V::refuse},
      {"file:///etc/passwd", false, false, false, V::refuse},
      {"javascript:alert(1)", false, false, false, V::refuse},
      {"not a uri", false, false, false, V::refuse},
      {"", false, false, false, V::refuse},
      // The link opener: new windows and Ctrl/Shift clicks of the four schemes only.
      {"https://example.com/", true, false, false, V::open_externally},
      {"HTTP://example.com/", true, false, false, V::open_externally},
      {"mailto:someone@example.com", true, false, false, V::open_externally},
      {"tel:+123456", false, true, true, V::open_externally},
      {"https://example.com/", false, true, true, V::open_externally},
      {"https://example.com/", false, false, true, V::refuse},  // a script, not a click
      {"file:///etc/passwd", true, false, false, V::refuse},
      {"ftp://example.com/", false, true, true, V::refuse},
      // No control character reaches the desktop's opener, DEL included.
      {"https://example.com/a\x7f", true, false, false, V::refuse},
      {"https://example.com/a\tb", true, false, false, V::refuse},
      {"keyvane://localhost/", true, false, false, V::refuse},
      {"keyvane://localhost/", false, true, true, V::refuse},
      {"smb://host/share", true, false, false, V::refuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + (c.new_window ? " new-window" : "") + (c.link_click ? " click" : "") +
                 (c.ctrl_or_shift ? " ctrl/shift" : ""));
    // The braces fill the request by position. Three of its members are flags, so swapping two of
    // them would still compile and only change the verdicts.
    EXPECT_EQ(judge_navigation({c.uri, c.new_window, c.link_click, c.ctrl_or_shift}, GTK_ORIGIN,
                               kExternal),
              c.verdict);
  }
}

// is_own_origin() and own_path() are checked on the same addresses and must agree: the path is
// empty exactly where the address is foreign, and a bare origin reads as "/".
TEST(Navigation, TheWebView2OriginIsItsOwnHostOnHttpsAndItsPathsAreReadWithoutQuery) {
  struct Case {
    std::string uri;
    bool own;
    std::string path;  // own_path: empty when not of the origin
  };
  // The host must match as a whole and ends at the first slash, so keyvane.localhost.evil.example
  // and evil.example/@keyvane.localhost/ are both foreign. An explicit :443 is refused although it
  // is the default port of https. Query and fragment are cut off: /assets/a.js?v=1#x reads as
  // /assets/a.js.
  const std::vector<Case> cases{
      {"https://keyvane.localhost/index.html", true, "/index.html"},
      {"https://keyvane.localhost", true, "/"},
      {"https://keyvane.localhost/", true, "/"},
      {"HTTPS://Keyvane.LocalHost/assets/a.js?v=1#x", true, "/assets/a.js"},
      {"https://keyvane.localhost:443/", false, ""},
      {"https://user@keyvane.localhost/", false, ""},
      {"https://evil.example/@keyvane.localhost/", false, ""},
      {"http://keyvane.localhost/", false, ""},
      {"https://keyvane.localhost.evil.example/", false, ""},
      {"https://localhost/", false, ""},
      {"keyvane://localhost/", false, ""},
      {"https://keyvane.localhost/a b", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(is_own_origin(WEBVIEW2_ORIGIN, c.uri), c.own);
    EXPECT_EQ(own_path(WEBVIEW2_ORIGIN, c.uri), c.path);
  }
  // The name is given without a leading slash; own_uri() puts in the one between origin and name.
  EXPECT_EQ(own_uri(WEBVIEW2_ORIGIN, "index.html"), "https://keyvane.localhost/index.html");
  EXPECT_EQ(judge_navigation({"https://keyvane.localhost/index.html"}, WEBVIEW2_ORIGIN, kExternal),
            NavigationVerdict::load);
  // The GTK origin's address is foreign here: what loads depends on the origin passed in, not on a
  // fixed list.
  EXPECT_EQ(judge_navigation({"keyvane://localhost/index.html"}, WEBVIEW2_ORIGIN, kExternal),
            NavigationVerdict::refuse);
  // Its scheme is one the desktop opens, but the program's own page never goes there.
  for (const bool new_window : {true, false}) {
    SCOPED_TRACE(new_window ? "new window" : "Ctrl click");
    // The flags come out as either a new window alone (true, false, false) or a Ctrl click (false,
    // true, true), the two requests that can reach the desktop's opener.
    EXPECT_EQ(judge_navigation(
                  {"https://Keyvane.localhost/index.html", new_window, !new_window, !new_window},
                  WEBVIEW2_ORIGIN, kExternal),
              NavigationVerdict::refuse);
    // The counterpart: a host that merely begins like the own one is an ordinary web site, so it
    // does leave.
    EXPECT_EQ(judge_navigation(
                  {"https://keyvane.localhost.example/", new_window, !new_window, !new_window},
                  WEBVIEW2_ORIGIN, kExternal),
              NavigationVerdict::open_externally);
  }
}

// The number is read in two ways. accept_message() returns it with an accepted call, while
// message_id() looks at the raw text and still finds it in a message that was refused or does not
// parse, so that the refusal can name the call it answers.
TEST(Bridge, AWebView2CallCarriesItsNumberAndItsReplyNamesIt) {
  const std::string secret(64, 'a');
  // Ends after a comma with the object still open, so each row appends its own members and the
  // closing brace.
  const std::string head = R"({"secret":")" + secret + R"(",)";
  struct Case {
    const char* label;
    std::string text;
    bool accepted;
    std::string id;          // of an accepted call
    std::string message_id;  // what a refusal is sent back with
  };
  // A numberless call is accepted and has an empty id, and so does one whose id is a JSON number.
  // An id that is a string must be digits: an empty one, one with other characters or one of 21
  // digits refuses the whole call, and message_id() does not repeat it either.
  const std::vector<Case> cases{
      {"numbered", head + R"("id":"17","name":"load_store","args":{}})", true, "17", "17"},
      {"not numbered", head + R"("name":"load_store","args":{}})", true, "", ""},
      {"a number that is not digits", head + R"("id":"1\"}","name":"x","args":{}})", false, "", ""},
      {"a number as a JSON number", head + R"("id":17,"name":"x","args":{}})", true, "", ""},
      {"wrong secret, numbered", R"({"secret":"b","id":"4","name":"x"})", false, "", "4"},
      {"malformed after the number", R"({"id":"5","name":)", false, "", "5"},
      {"empty number", head + R"("id":"","name":"x"})", false, "", ""},
      {"a number of 21 digits", head + R"("id":"123456789012345678901","name":"x","args":{}})",
       false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto call = accept_message(SharedText::copy_of(c.text), secret);
    EXPECT_EQ(call.has_value(), c.accepted);
    if (call) {
      EXPECT_EQ(call->id, c.id);
    }
    EXPECT_EQ(message_id(c.text), c.message_id);
  }
  // The envelope goes in as JSON, not as a quoted string, so the receiver needs to parse only
  // once.
  EXPECT_EQ(tagged_reply("7", R"({"ok":true,"value":null})"),
            R"({"id":"7","reply":{"ok":true,"value":null}})");
  const std::string script = webview2_bridge_script(secret, "https://keyvane.localhost");
  EXPECT_NE(script.find(secret), std::string::npos);
  // The script must carry a comparison with the origin it was made for, next to the secret.
  EXPECT_NE(script.find(R"(window.location.origin !== "https://keyvane.localhost")"),
            std::string::npos);
  EXPECT_EQ(script.find("@"), std::string::npos) << "every placeholder is filled";
}

TEST(Bridge, OnlyCallsCarryingTheLaunchSecretAreAccepted) {
  const std::string secret(64, 'a');
  struct Case {
    const char* label;
    Json message;
    bool accepted;
  };
  // The near misses differ from the secret in length, in the last character and in the first, so a
  // comparison that stopped early at either end would be caught. Messages of the wrong shape, such
  // as an array or null, must be refused without an exception.
  const std::vector<Case> cases{
      {"right secret",
       {{"secret", secret}, {"name", "load_store"}, {"args", Json::object()}},
       true},
      {"no secret", {{"name", "load_store"}, {"args", Json::object()}}, false},
      {"wrong secret", {{"secret", std::string(64, 'b')}, {"name", "load_store"}}, false},
      {"prefix of it", {{"secret", secret.substr(0, 63)}, {"name", "load_store"}}, false},
      {"last character off",
       {{"secret", secret.substr(0, 63) + "b"}, {"name", "load_store"}},
       false},
      {"first character off", {{"secret", "b" + secret.substr(1)}, {"name", "load_store"}}, false},
      {"empty secret", {{"secret", ""}, {"name", "load_store"}}, false},
      {"secret not a string", {{"secret", 1}, {"name", "load_store"}}, false},
      {"not an object", Json::array({secret, "load_store"}), false},
      {"null", Json(nullptr), false},
      {"no name", {{"secret", secret}}, false},
      {"name not a string", {{"secret", secret}, {"name", 5}}, false},
  };
  // The rows are JSON values for easy reading, but accept_message() takes text, so they are
  // serialised first.
  auto accept = [&](const Json& message) {
    return accept_message(SharedText::copy_of(message.dump()), secret);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(accept(c.message).has_value(), c.accepted);
  }
  auto call = accept({{"secret", secret}, {"name", "save_store"}});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "save_store");
  EXPECT_EQ(call->args.text(), "{}") << "absent args arrive as an empty object";
  EXPECT_EQ(accept({{"name", "x"}}).error(),
            "call refused: it does not come from the program's own page");
}

TEST(Bridge, MessageTextIsReadAsStrictlyAsTheCatalogueFile) {
  using namespace std::string_literals;
  const std::string secret(64, 'a');
  // Stops right after the colon of "args", so a row supplies the arguments and then the brace that
  // closes the message: `{}}` is the shortest complete ending.
  const std::string call = R"({"secret":")" + secret + R"(","name":"save_store","args":)";
  struct Case {
    const char* label;
    std::string text;
    bool accepted;
  };
  // In these rows nothing may follow arguments that come after the secret and the name, though the
  // end of this test shows them accepted ahead of both. call.substr(1) drops the opening brace to
  // put a member in front. -1E+400 is beyond a double, yet passes because nothing converts it. The
  // NUL row needs the s suffix, as a plain literal would end at the NUL. The 100,000 brackets must
  // end in a refusal, not in exhausted stack.
  const std::vector<Case> cases{
      {"well-formed", call + R"({"store":{"groups":[]}}})", true},
      {"white space around", " \n" + call + R"( { "store" : 1 } } )" + "\r\n", true},
      {"huge numbers where nothing reads them",
       R"({"n":-1E+400,)" + call.substr(1) + R"({"x":1e999}})", true},
      {"a member after the arguments", call + R"({}, "n":1})", false},
      {"byte-order mark", "\xEF\xBB\xBF" + call + "{}}", false},
      {"NUL after the message", call + "{}}" + "\0{}"s, false},
      {"text after the message", call + "{}} x", false},
      {"text after a message without arguments",
       R"({"secret":")" + secret + R"(","name":"load_store"} x)", false},
      {"secret twice", call + R"({}, "secret":")" + secret + R"("})", false},
      {"args twice", call + R"({}, "args":{}})", false},
      {"a comma for the colon before the arguments",
       R"({"secret":")" + secret + R"(","name":"save_store","args",{}})", false},
      {"cut short", call + R"({"store":{"groups":[)", false},
      {"nested without bound", call + std::string(100'000, '[') + "}", false},
      {"not JSON", "secret=" + secret, false},
      {"empty", "", false},
  };
  // A call is taken once the message is accepted and its arguments read: the handler reads
  // them strictly, or the command table checks them for one that reads none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto accepted = accept_message(SharedText::copy_of(c.text), secret);
    // Either step may be the one that refuses, and the table does not say which. The && keeps
    // check() away from a message that was not accepted.
    EXPECT_EQ(accepted.has_value() && accepted->args.check().has_value(), c.accepted);
  }
  // The arguments arrive as the text they were written in.
  auto accepted = accept_message(SharedText::copy_of(call + R"( {"store" : [1, 2]} })"), secret);
  ASSERT_TRUE(accepted);
  // White space around the arguments is dropped, while the spacing inside them stays as it was
  // written.
  EXPECT_EQ(accepted->args.text(), R"({"store" : [1, 2]})");
  // Also when they come before the name.
  auto early = accept_message(SharedText::copy_of(R"({"args": {"store" : [1, 2]} ,"secret":")" +
                                                  secret + R"(","name":"save_store"})"),
                              secret);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->args.text(), R"({"store" : [1, 2]})");
}

TEST(Bridge, LaunchSecretsAreFreshAndOnlyInTheScript) {
  auto first = make_launch_secret();
  auto second = make_launch_secret();
  ASSERT_TRUE(first && second);
  // 32 bytes at two hexadecimal digits each, which makes 256 bits.
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*first, *second);
  // Each byte gives two digits of its own: were both taken from one half of it, every pair
  // would be a doubled digit and the secret would carry half its bits.
  bool any_pair_differs = false;
  // Steps by two so that each comparison looks at both digits of one byte. With random bytes a
  // pair matches one time in 16, so all 32 matching by chance is out of the question.
  for (std::size_t i = 0; i + 1 < first->size(); i += 2) {
    any_pair_differs |= (*first)[i] != (*first)[i + 1];
  }
  EXPECT_TRUE(any_pair_differs);
  const std::string script = bridge_script(*first);
  // Searched for with its quotes, which shows that the secret stands in the script as a complete
  // string literal.
  EXPECT_NE(script.find('"' + *first + '"'), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left in the script";
}

TEST(Bridge, ReplyEnvelopeCarriesValueOrMessage) {
  EXPECT_EQ(reply_envelope(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, "Command x not found"),
            R"({"ok":false,"error":"Command x not found"})");
  EXPECT_EQ(reply_envelope(false, "changed", "store_changed_outside"),
            R"({"ok":false,"error":"changed","code":"store_changed_outside"})");
  EXPECT_EQ(reply_envelope(true, nullptr, "store_changed_outside"), R"({"ok":true,"value":null})")
      << "only a failure has a code";
  // The byte FF can never occur in UTF-8. It is replaced by U+FFFD, written EF BF BD, so a bad
  // byte in a value does not cost the page its reply.
  EXPECT_EQ(reply_envelope(true, std::string("bad \xff byte")),
            "{\"ok\":true,\"value\":\"bad \xEF\xBF\xBD byte\"}");
  // Holds a quote, a letter outside ASCII and an empty list, where two ways of writing JSON would
  // be likeliest to differ.
  const Json value = {
      {"groups", {{{"id", "g"}, {"name", "caf\u00e9 \"x\""}, {"keys", Json::array()}}}}};
  // success_envelope() takes text that is JSON already and wraps it. The result must equal, byte
  // for byte, what reply_envelope() makes from the value itself.
  EXPECT_EQ(success_envelope(value.dump()), reply_envelope(true, value));
}

// Removing entries can leave separators at the start, at the end or next to each other. One
// survives only where an editing entry remains on both sides of it.
TEST(ContextMenu, OnlyEditingEntriesStaySeparatedByOneSeparatorBetweenThem) {
  // One character an entry: 'a' an editing action, 'x' any other action, '-' a separator.
  struct Case {
    std::string menu;
    std::string kept;
  };
  // In "xx-aa--x-a-" the first separator has nothing kept before it and the last has nothing after
  // it. The three in the middle shrink to one once the x between them is gone, which gives "aa-a".
  const std::vector<Case> cases{
      {"", ""},         {"a", "a"},       {"x", ""},      {"---", ""},
      {"-a", "a"},      {"a-", "a"},      {"-a-", "a"},   {"a-a", "a-a"},
      {"a--a", "a-a"},  {"a-x-a", "a-a"}, {"x-a-x", "a"}, {"xx-aa--x-a-", "aa-a"},
      {"ax-xa", "a-a"}, {"aa", "aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("menu \"" + c.menu + "\"");
    std::vector<MenuEntry> entries;
    // The first member says whether the entry is a separator, the second whether it is an editing
    // action; an 'x' is neither.
    for (char kind : c.menu) entries.push_back({kind == '-', kind == 'a'});
    const std::vector<bool> kept = kept_menu_entries(entries);
    // The answer has one flag for each entry given, in the same order. An ASSERT, because the loop
    // below uses its index on c.menu too.
    ASSERT_EQ(kept.size(), c.menu.size());
    std::string shown;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i]) shown += c.menu[i];
    }
    EXPECT_EQ(shown, c.kept);
  }
}

TEST(WebProcess, ReloadsUntilThreeFallWithinAMinute) {
  using namespace std::chrono_literals;
  // Seconds after the first end at which the web process ends, and whether each may reload.
  struct Case {
    const char* label;
    std::vector<int> ends;
    std::vector<bool> reloads;
  };
  // At second 59 the reloads at 0, 1 and 2 all lie less than 60 seconds back, so the fourth is
  // refused. At second 60 the one at 0 has just dropped out, leaving two, and the reload is
  // allowed; at 61 the one at 1 has gone as well. An age of exactly 60 seconds therefore no longer
  // counts.
  const std::vector<Case> cases{
      {"one end", {0}, {true}},
      {"the fourth within a minute stops", {0, 1, 2, 3}, {true, true, true, false}},
      {"and so does every later one", {0, 1, 2, 3, 30}, {true, true, true, false, false}},
      {"ends a minute apart never stop", {0, 60, 120, 180, 240}, {true, true, true, true, true}},
      {"the window moves on", {0, 1, 2, 60, 61}, {true, true, true, true, true}},
      {"one second short of it", {0, 1, 2, 59}, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReloadGuard guard;
    // The moments are passed in, so minutes are tested without waiting; the real clock only
    // supplies a starting point.
    const auto start = ReloadGuard::Clock::now();
    std::vector<bool> reloads;
    for (int at : c.ends) reloads.push_back(guard.may_reload(start + at * 1s));
    EXPECT_EQ(reloads, c.reloads);
  }
}

// The first request or session end asks the page. After that an answer, the limit or another
// request closes, while a further session end changes nothing. Once the rule has said to close,
// every later event gets "-", so the close is not carried out twice.
TEST(Close, AsksThePageOnceThenEndsOnItsAnswerTheLimitOrASecondRequest) {
  using Step = CloseRule::Step;
  // Each event: 'r' a request to close, 'e' the session ending, 's' the page's answer or the
  // limit.
  struct Case {
    const char* events;
    std::vector<std::string> outcomes;
  };
  // Steps become short words so that a failing row prints a readable sequence.
  const auto describe = [](Step step) {
    return step == Step::ask_page ? "ask" : step == Step::close_now ? "close" : "-";
  };
  for (const Case& c : std::initializer_list<Case>{
           {"rs", {"ask", "close"}},
           {"rss", {"ask", "close", "-"}},
           {"rr", {"ask", "close"}},
           {"rrs", {"ask", "close", "-"}},
           {"rsr", {"ask", "close", "-"}},
           {"s", {"-"}},
           {"es", {"ask", "close"}},
           {"ee", {"ask", "-"}},
           {"rer", {"ask", "-", "close"}},
           {"res", {"ask", "-", "close"}},
           {"ers", {"ask", "close", "-"}},
           {"rse", {"ask", "close", "-"}},
       }) {
    SCOPED_TRACE(c.events);
    CloseRule rule;
    std::vector<std::string> outcomes;
    for (const char* e = c.events; *e; ++e) {
      // settle() returns a bool instead of a Step: true when this answer or limit is what closes.
      // It is false when nothing was asked yet, as in "s", or when the close was already given, as
      // in "rrs".
      outcomes.emplace_back(*e == 'r'       ? describe(rule.request())
                            : *e == 'e'     ? describe(rule.end_session())
                            : rule.settle() ? "close"
                                            : "-");
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // `size` goes in as the room in the buffer and comes back as the number of bytes written, which
  // the buffer is then cut to.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// lookup() has no failure: a path that is not in the table gets /index.html. Case and a trailing
// slash both count, so /ASSETS/index-abc.js and /assets/index-abc.js/ are unknown paths.
TEST(Assets, ExactPathsAnsweredAndEverythingElseGetsTheStartDocument) {
  const auto index = brotli("<!doctype html>");
  // Ends in a NUL and an FF byte, so the content has to survive as counted bytes and not as a C
  // string.
  const auto script = brotli(std::string(5000, 'x') + "\0\xff"s);
  // In order of path, as build() demands. The last member is the size after decompression: 5000 +
  // 2 bytes for the script and 15 for "<!doctype html>".
  const EmbeddedAsset entries[] = {
      {"/assets/index-abc.js", "text/javascript", script, 5002},
      {"/index.html", "text/html", index, 15},
  };
  auto table = AssetTable::build(entries);
  ASSERT_TRUE(table);
  struct Case {
    const char* path;
    const char* served;
  };
  for (const Case& c :
       {Case{"/assets/index-abc.js", "/assets/index-abc.js"}, Case{"/index.html", "/index.html"},
        Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/nowhere", "/index.html"},
        Case{"/assets/index-abc.js/", "/index.html"},
        Case{"/ASSETS/index-abc.js", "/index.html"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(table->lookup(c.path).path, c.served);
  }
  EXPECT_EQ(decompress_asset(entries[0]).value(), std::string(5000, 'x') + "\0\xff"s);

  // The same two entries in the wrong order must make build() fail, and so must a table without
  // /index.html, which lookup() falls back on.
  const EmbeddedAsset unsorted[] = {entries[1], entries[0]};
  EXPECT_FALSE(AssetTable::build(unsorted));
  const EmbeddedAsset no_index[] = {entries[0]};
  EXPECT_FALSE(AssetTable::build(no_index));
  // Half of the compressed bytes with the full size still declared: decompression has to report an
  // error instead of returning the part it could read.
  const EmbeddedAsset truncated{"/index.html", "text/html",
                                std::span(index).first(index.size() / 2), 15};
  EXPECT_FALSE(decompress_asset(truncated));
}

TEST(Assets, TheBuiltTableHoldsThePageBuild) {
  auto table = AssetTable::build(EMBEDDED_ASSETS);
  ASSERT_TRUE(table) << table.error();
  std::map<std::string, int> by_type;
  for (const auto& asset : table->entries()) {
    auto content = decompress_asset(asset);
    ASSERT_TRUE(content) << content.error();
    // The size recorded in the table is that of the decompressed content, so a stale entry shows
    // up here.
    EXPECT_EQ(content->size(), asset.size);
    // A single character past Latin-1 and the web engine keeps the whole script as 16-bit text.
    if (asset.content_type == "text/javascript") {
      // Looks for a byte with its top bit set, which every character outside ASCII has in UTF-8.
      // That is stricter than the Latin-1 bound: an é is already reported. The mask works whether
      // char is signed or not.
      const auto wide = std::ranges::find_if(*content, [](char c) { return (c & 0x80) != 0; });
      EXPECT_EQ(wide, content->end())
          << "the script is not ASCII at byte " << (wide - content->begin());
    }
    ++by_type[std::string(asset.content_type)];
  }
  // These are exact counts, so a page build that gains or loses a document, script or style sheet
  // fails here until the numbers are changed; the images need only be present.
  EXPECT_EQ(by_type["text/html"], 1);
  // The entry, which asks for the catalogue, and the page it then loads.
  EXPECT_EQ(by_type["text/javascript"], 2);
  EXPECT_EQ(by_type["text/css"], 1);
  EXPECT_GE(by_type["image/svg+xml"], 1);
}

}  // namespace
}  // namespace keyvane::shell
