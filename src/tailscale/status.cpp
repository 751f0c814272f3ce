#include "common/json_reader.hpp"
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

// The report is read in one pass; only four members matter, and everything else is skipped
// unread, so any well-formed value may stand there (a number too large for a double
// included). Where a member occurs twice the last one counts, as the whole value it was.

// A string, or nothing for a value of any other kind.
bool read_text(JsonReader& in, std::optional<std::string>& into) {
  JsonToken token;
  std::string text;
  into.reset();
  if (!in.read_value_ignoring_numbers(token, &text)) return false;
  if (token.type == JsonType::String) into = std::move(text);
  if (token.type == JsonType::Object || token.type == JsonType::Array) return in.skip_rest();
  return true;
}

// Calls `on_member(name)` for each member of an object, which reads or skips its value; a
// value of another kind is passed over.
template <typename OnMember>
bool read_object(JsonReader& in, OnMember&& on_member) {
  JsonToken token;
  if (!in.read_value_ignoring_numbers(token)) return false;
  if (token.type == JsonType::Array) return in.skip_rest();
  if (token.type != JsonType::Object) return true;
  std::string name;
  while (in.next_member(name)) {
    if (!on_member(name)) return false;
  }
  return !in.failed();
}

bool read_addresses(JsonReader& in, std::vector<std::string>& ips) {
  ips.clear();
  JsonToken token;
  if (!in.read_value_ignoring_numbers(token)) return false;
  if (token.type == JsonType::Object) return in.skip_rest();
  if (token.type != JsonType::Array) return true;
  while (in.next_element()) {
    std::optional<std::string> ip;
    if (!read_text(in, ip)) return false;
    if (ip) ips.push_back(std::move(*ip));
  }
  return !in.failed();
}

bool read_report(JsonReader& in, TailscaleStatus& status) {
  std::optional<std::string> state;
  const bool read = read_object(in, [&](const std::string& name) {
    if (name == "BackendState") return read_text(in, state);
    if (name == "CurrentTailnet") {
      status.tailnet.reset();
      return read_object(in, [&](const std::string& inner) {
        return inner == "Name" ? read_text(in, status.tailnet) : in.skip_value();
      });
    }
    if (name == "Self") {
      status.dnsName.reset();
      status.ips.clear();
      return read_object(in, [&](const std::string& inner) {
        if (inner == "DNSName") return read_text(in, status.dnsName);
        if (inner == "TailscaleIPs") return read_addresses(in, status.ips);
        return in.skip_value();
      });
    }
    return in.skip_value();
  });
  status.state = state.value_or("Unknown");
  if (status.dnsName) {
    const auto last = status.dnsName->find_last_not_of('.');
    status.dnsName->erase(last == std::string::npos ? 0 : last + 1);
  }
  return read && in.finish();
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
  auto run = seams.run(seams.locate(), {"status", "--json"},
                       std::chrono::seconds(STATUS_TIMEOUT_SECS), StartExtras{});
  if (!run) return unavailable(run.error());

  // The strict reader refuses a byte-order mark, and anything after the document (a NUL byte
  // included), as nothing well-formed the tool prints has them.
  JsonReader in(run->stdout_text);
  TailscaleStatus status;
  if (!read_report(in, status)) {
    return unavailable(has_visible_text(run->stderr_text) ? run->stderr_text
                                                          : "could not read Tailscale status.");
  }
  return status;
}

}  // namespace keyvane
