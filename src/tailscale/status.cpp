#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

namespace {

TailscaleStatus unavailable(std::string error) {
  TailscaleStatus status;
  status.state = "Unavailable";
  status.error = std::move(error);
  return status;
}

const nlohmann::json* member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const nlohmann::json* value, const char* name) {
  if (value == nullptr) return std::nullopt;
  const nlohmann::json* found = member(*value, name);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

TailscaleStatus status_from_report(const nlohmann::json& report) {
  TailscaleStatus status;
  status.state = string_member(&report, "BackendState").value_or("Unknown");
  status.tailnet = string_member(member(report, "CurrentTailnet"), "Name");
  const nlohmann::json* self = member(report, "Self");
  status.dnsName = string_member(self, "DNSName");
  if (status.dnsName) {
    const auto last = status.dnsName->find_last_not_of('.');
    status.dnsName->erase(last == std::string::npos ? 0 : last + 1);
  }
  const nlohmann::json* ips = self ? member(*self, "TailscaleIPs") : nullptr;
  if (ips != nullptr && ips->is_array()) {
    for (const auto& ip : *ips) {
      if (ip.is_string()) status.ips.push_back(ip.get<std::string>());
    }
  }
  return status;
}

}  // namespace

Json status_to_json(const TailscaleStatus& status) {
  Json value = Json::object();
  value["state"] = status.state;
  value["tailnet"] = status.tailnet ? Json(*status.tailnet) : Json(nullptr);
  value["dnsName"] = status.dnsName ? Json(*status.dnsName) : Json(nullptr);
  value["ips"] = Json::array();
  for (const auto& ip : status.ips) value["ips"].push_back(ip);
  value["error"] = status.error ? Json(*status.error) : Json(nullptr);
  return value;
}

TailscaleStatus query_status(const ToolSeams& seams) {
  auto run =
      seams.run(seams.locate(), {"status", "--json"}, std::chrono::seconds(STATUS_TIMEOUT_SECS));
  if (!run) return unavailable(run.error());

  // The reader would skip a byte-order mark and stop at a NUL byte as if the text ended there;
  // neither may stand in a well-formed report.
  const std::string& text = run->stdout_text;
  const bool readable = !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string::npos;
  const auto report = readable ? nlohmann::json::parse(text, nullptr, false)
                               : nlohmann::json(nlohmann::json::value_t::discarded);
  if (report.is_discarded()) {
    return unavailable(has_visible_text(run->stderr_text) ? run->stderr_text
                                                          : "could not read Tailscale status.");
  }
  return status_from_report(report);
}

}  // namespace keyvane
