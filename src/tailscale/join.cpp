#include "tailscale/join.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/build_config.hpp"
#include "common/utf8.hpp"
#include "platform/env.hpp"
#include "platform/secret_file.hpp"

namespace keyvane {

namespace {

constexpr std::string_view kRevertRefusal = "requires mentioning all non-default flags";
constexpr std::string_view kSuggestion = "tailscale up";
constexpr const char* kStoppedAfterwards =
    "Tailscale was stopped so that it does not finish the join later.";

std::string collapse_white_space(std::string_view text) {
  std::string collapsed;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !collapsed.empty()) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  return collapsed;
}

// The words of one line as a POSIX shell reads them: the tool quotes the values it suggests.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else if (c == '\\' && i + 1 < line.size())
        word += line[++i];
      else
        word += c;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      in_word = true;
      if (c == '\'' || c == '"')
        quote = c;
      else if (c == '\\' && i + 1 < line.size())
        word += line[++i];
      else
        word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

bool is_flag_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The settings `tailscale set` takes back to their defaults (cmd/tailscale/cli/set.go), and
// how. The operator is left out on purpose: clearing it takes the user's own rights away.
struct Clearable {
  std::string_view name;
  bool boolean;
  std::string_view default_text;  // for a setting with a value
};
constexpr std::array<Clearable, 16> kClearable{{
    {"accept-dns", true, ""},
    {"accept-routes", true, ""},
    {"advertise-connector", true, ""},
    {"advertise-exit-node", true, ""},
    {"advertise-routes", false, ""},
    {"exit-node", false, ""},
    {"exit-node-allow-lan-access", true, ""},
    {"hostname", false, ""},
    {"netfilter-mode", false, "on"},
    {"report-posture", true, ""},
    {"shields-up", true, ""},
    {"snat-subnet-routes", true, ""},
    {"ssh", true, ""},
    {"stateful-filtering", true, ""},
    {"unattended", true, ""},
    {"webclient", true, ""},
}};

// The flag that sets `name` back, from how the tool wrote its current value: a boolean one as
// "--NAME" (on) or "--NAME=false" (off), any other as "--NAME=VALUE". Nothing of the value the
// tool printed goes into it.
std::optional<std::string> clearing_flag(std::string_view name,
                                         std::optional<std::string_view> value) {
  const auto known = std::find_if(kClearable.begin(), kClearable.end(),
                                  [&](const Clearable& c) { return c.name == name; });
  if (known == kClearable.end()) return std::nullopt;
  const std::string flag = "--" + std::string(name) + "=";
  if (!known->boolean) return flag + std::string(known->default_text);
  if (!value) return flag + "false";
  if (*value == "false") return flag + "true";
  return std::nullopt;
}

bool is_own_flag(std::string_view name) {
  return name == "auth-key" || name == "login-server" || name == "force-reauth";
}

// The join outlived its limit or was cancelled after its tool had started: by then the
// service may hold the key and go on trying with it (control/controlclient/auto.go keeps its
// login goal and retries), so it is told to stop.
std::string stop_the_service(const ToolSeams& seams, const std::string& outcome) {
  StartExtras extras;
  extras.outlives_program = true;  // as the join itself would have
  auto stopped = run_tailscale({"down"}, "", seams, extras);
  if (stopped) return outcome + " " + kStoppedAfterwards;
  return outcome + " Tailscale could not be stopped, so it may still finish the join later: " +
         stopped.error();
}

bool started_and_stopped(const std::string& run_error) {
  return !run_error.starts_with(TOOL_START_FAILURE);
}

std::expected<std::string, std::string> judge_join(const ToolSeams& seams,
                                                   const std::expected<CliOutput, std::string>& run,
                                                   const StopRequest& stop) {
  if (!run) {
    if (stop.requested()) {
      return std::unexpected(started_and_stopped(run.error())
                                 ? stop_the_service(seams, JOIN_CANCELLED)
                                 : std::string(JOIN_CANCELLED));
    }
    if (started_and_stopped(run.error())) {
      return std::unexpected(stop_the_service(seams, run.error()));
    }
    return std::unexpected(run.error());
  }
  if (!run->success) {
    // A tool that failed while the cancel was on its way did not join either.
    if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));
    if (auto refusal = settings_refusal(run->stderr_text + run->stdout_text)) {
      return std::unexpected(*refusal);
    }
    return std::unexpected(failure_text(*run));
  }

  // The exit code alone does not prove the join: the machine is on the network only when the
  // service says it is running.
  const TailscaleStatus after = read_machine(seams).status;
  if (after.error) return std::unexpected("could not check the join: " + *after.error);
  if (after.state != "Running") {
    return std::unexpected(
        "the join did not take effect: this machine is not on the network (Tailscale reports "
        "\xE2\x80\x9C" +
        after.state + "\xE2\x80\x9D).");
  }
  std::string joined =
      after.user && !after.user->empty() ? "Connected as " + *after.user + "." : JOINED;
  const std::string printed = run->stdout_text + run->stderr_text;
  if (has_visible_text(printed)) joined += "\n" + printed;
  return joined;
}

}  // namespace

bool holds_login(const MachineReport& machine) {
  if (machine.status.error) return false;
  const std::string& state = machine.status.state;
  // "Unknown" is what a report without any backend state reads as: no sign of a login.
  return machine.have_node_key ||
         (state != "NeedsLogin" && state != "NoState" && state != "Unknown");
}

std::optional<std::string> settings_refusal(const std::string& tool_text) {
  const std::string collapsed = collapse_white_space(tool_text);
  const auto refusal = collapsed.find(kRevertRefusal);
  if (refusal == std::string::npos) return std::nullopt;

  std::vector<std::string> names;
  std::vector<std::string> clearing;
  bool all_clearable = true;
  const auto suggestion = tool_text.find(kSuggestion, tool_text.find("non-default"));
  if (suggestion != std::string::npos) {
    const auto start = suggestion + kSuggestion.size();
    const auto end = tool_text.find('\n', start);
    const std::string_view line =
        std::string_view(tool_text).substr(start, end == std::string::npos ? end : end - start);
    for (const std::string& word : shell_words(line)) {
      if (!word.starts_with("--")) continue;
      const auto equals = word.find('=');
      const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
      if (!is_flag_name(name) || is_own_flag(name)) continue;
      names.push_back("--" + name);
      const auto flag = clearing_flag(
          name, equals == std::string::npos
                    ? std::nullopt
                    : std::optional<std::string_view>(std::string_view(word).substr(equals + 1)));
      if (flag)
        clearing.push_back(*flag);
      else
        all_clearable = false;
    }
  }

  std::string text =
      "Tailscale refused: this machine has settings that a join through Keyvane "
      "would change";
  if (!names.empty()) {
    text += " (";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    text += ")";
  }
  text += ".\n";
  if (!names.empty() && all_clearable) {
    text += "Tip: clear them by running tailscale set";
    for (const auto& flag : clearing) text += " " + flag;
    text += " in a terminal, then try again.";
  } else {
    text +=
        "Tip: clear them by running tailscale set in a terminal with each of them at its "
        "default value (tailscale set --help lists them), then try again.";
  }
  return text;
}

std::expected<std::string, std::string> join_network(const std::string& auth_key,
                                                     const ToolSeams& seams, StopRequest stop) {
  if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));
  StartExtras look;
  look.stop = stop;
  const MachineReport before = read_machine(seams, look);
  if (stop.requested()) return std::unexpected(std::string(JOIN_CANCELLED));

  const std::string login_server = std::string("--login-server=") + LOGIN_SERVER_URL;
  // A machine with a login keeps its node key on a plain `up`, and the control server then
  // keeps it as the node it was (or adds a second node beside it) without taking the key the
  // user picked: only a fresh node key makes the picked key count.
  std::vector<std::string> tail{login_server};
  if (holds_login(before)) tail.push_back("--force-reauth");
  const auto args = [&](std::string key_arg) {
    std::vector<std::string> all{"up", std::move(key_arg)};
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };

  // The program's way out leaves a join running: the tool has read its key by then, and the
  // join finishes on its own instead of being cut off half way.
  StartExtras extras;
  extras.outlives_program = true;
  extras.stop = stop;
  const auto limit = std::chrono::seconds(ACTION_TIMEOUT_SECS);
  // An empty key has nothing to hide.
  if (auth_key.empty()) {
    return judge_join(seams, seams.run(seams.locate(), args("--auth-key="), limit, extras), stop);
  }
  // The key never goes on the command line, where every local user can read it. On POSIX the
  // tool reads it from its standard input, a pipe that holds the key alone, so it is never
  // written to a disk or a folder; on Windows from a file only this user can read.
  if (!runs_on_windows()) {
    if (auth_key.size() > MAX_CHILD_INPUT) {
      return std::unexpected("could not hand the key to the Tailscale CLI: it is " +
                             std::to_string(auth_key.size()) + " bytes long, more than " +
                             std::to_string(MAX_CHILD_INPUT));
    }
    extras.input = auth_key;
    return judge_join(
        seams, seams.run(seams.locate(), args("--auth-key=file:/dev/stdin"), limit, extras), stop);
  }
  // A join the way out leaves running keeps its file until its tool ends: it may not have read
  // it yet.
  std::expected<CliOutput, std::string> run;
  {
    auto key_file = SecretFile::create(auth_key, SecretFile::Lifetime::outlives_program);
    if (!key_file) return std::unexpected("could not write key file: " + key_file.error());
    run = seams.run(seams.locate(), args("--auth-key=file:" + key_file->path()), limit, extras);
  }
  return judge_join(seams, run, stop);
}

}  // namespace keyvane
