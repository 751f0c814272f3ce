#include <algorithm>

#include "common/utf8.hpp"
#include "platform/env.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

namespace {

// The phrases are ASCII, so ASCII lower-casing finds exactly what full Unicode lower-casing
// would: the only characters outside ASCII that lower-case to ASCII letters are U+212A KELVIN
// SIGN (to "k", which no phrase holds) and U+0130 (to "i" followed by U+0307, which no phrase
// holds after an "i").
bool mentions_missing_rights(const CliOutput& output) {
  std::string text = output.stdout_text + output.stderr_text;
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::any_of(PERMISSION_PHRASES.begin(), PERMISSION_PHRASES.end(),
                     [&](const char* phrase) { return text.find(phrase) != std::string::npos; });
}

bool is_plain_name(const std::string& name) {
  if (name.empty() || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

std::string permission_tip(ToolPlatform platform, const std::optional<std::string>& login) {
  if (platform == ToolPlatform::windows) return ADMIN_TIP;
  const std::string operator_name = login && is_plain_name(*login) ? *login : "\"$USER\"";
  return "Tip: run sudo tailscale set --operator=" + operator_name + " once, then try again.";
}

std::string permission_tip() {
  return permission_tip(runs_on_windows() ? ToolPlatform::windows : ToolPlatform::posix,
                        runs_on_windows() ? std::nullopt : login_name());
}

std::expected<std::string, std::string> run_tailscale(const std::vector<std::string>& args,
                                                      const std::string& success_text,
                                                      const ToolSeams& seams,
                                                      const StartExtras& extras) {
  auto run = seams.run(seams.locate(), args, std::chrono::seconds(ACTION_TIMEOUT_SECS), extras);
  if (!run) return std::unexpected(run.error());

  if (run->success) {
    std::string combined = run->stdout_text + run->stderr_text;
    if (has_visible_text(combined)) return combined;
    return success_text;
  }

  return std::unexpected(failure_text(*run));
}

std::string failure_text(const CliOutput& run) {
  std::string detail = has_visible_text(run.stderr_text) ? run.stderr_text
                       : has_visible_text(run.stdout_text)
                           ? run.stdout_text
                           : "tailscale exited with " + run.exit_status;
  if (mentions_missing_rights(run)) detail += "\n" + permission_tip();
  return detail;
}

}  // namespace keyvane
