#include <map>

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

// An id as the report writes it: a whole number (Go writes an int64 in decimal), as its text.
bool read_id(JsonReader& in, std::optional<std::string>& into) {
  JsonToken token;
  into.reset();
  if (!in.read_value_ignoring_numbers(token)) return false;
  // Numbers are not decoded here (any size is well-formed), so a whole one is told by its text.
  if (token.type == JsonType::Float) {
    const std::string_view text = in.written(token);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
      into = std::string(text);
    }
  }
  if (token.type == JsonType::Object || token.type == JsonType::Array) return in.skip_rest();
  return true;
}

// A boolean, or false for a value of any other kind.
bool read_flag(JsonReader& in, bool& into) {
  JsonToken token;
  into = false;
  if (!in.read_value_ignoring_numbers(token)) return false;
  if (token.type == JsonType::Boolean) into = in.written(token) == "true";
  if (token.type == JsonType::Object || token.type == JsonType::Array) return in.skip_rest();
  return true;
}

// `User`: each user id (the member's name) with its `LoginName`.
bool read_users(JsonReader& in, std::map<std::string, std::string>& login_names) {
  login_names.clear();
  return read_object(in, [&](const std::string& id) {
    std::optional<std::string> login;
    const bool read = read_object(in, [&](const std::string& inner) {
      return inner == "LoginName" ? read_text(in, login) : in.skip_value();
    });
    if (login) login_names[id] = std::move(*login);
    return read;
  });
}

bool read_report(JsonReader& in, MachineReport& report) {
  TailscaleStatus& status = report.status;
  std::optional<std::string> state;
  // Self names its user by id and the User map gives the id's login name, in either order.
  std::optional<std::string> user_id;
  std::map<std::string, std::string> login_names;
  const bool read = read_object(in, [&](const std::string& name) {
    if (name == "BackendState") return read_text(in, state);
    if (name == "HaveNodeKey") return read_flag(in, report.have_node_key);
    if (name == "User") return read_users(in, login_names);
    if (name == "CurrentTailnet") {
      status.tailnet.reset();
      return read_object(in, [&](const std::string& inner) {
        return inner == "Name" ? read_text(in, status.tailnet) : in.skip_value();
      });
    }
    if (name == "Self") {
      status.dnsName.reset();
      status.ips.clear();
      status.hostName.reset();
      status.nodeId.reset();
      user_id.reset();
      return read_object(in, [&](const std::string& inner) {
        if (inner == "DNSName") return read_text(in, status.dnsName);
        if (inner == "TailscaleIPs") return read_addresses(in, status.ips);
        if (inner == "HostName") return read_text(in, status.hostName);
        if (inner == "ID") return read_text(in, status.nodeId);
        if (inner == "UserID") return read_id(in, user_id);
        return in.skip_value();
      });
    }
    return in.skip_value();
  });
  status.state = state.value_or("Unknown");
  // A logged-out machine reports user 0, which no user has.
  if (user_id) {
    if (auto found = login_names.find(*user_id); found != login_names.end()) {
      status.user = found->second;
    }
  }
  if (status.dnsName) {
    const auto last = status.dnsName->find_last_not_of('.');
    status.dnsName->erase(last == std::string::npos ? 0 : last + 1);
  }
  return read && in.finish();
}

}  // namespace

Json status_to_json(const TailscaleStatus& status, bool identity) {
  Json value = Json::object();
  value["state"] = status.state;
  value["tailnet"] = status.tailnet ? Json(*status.tailnet) : Json(nullptr);
  value["dnsName"] = status.dnsName ? Json(*status.dnsName) : Json(nullptr);
  value["ips"] = Json::array();
  for (const auto& ip : status.ips) value["ips"].push_back(ip);
  value["error"] = status.error ? Json(*status.error) : Json(nullptr);
  if (!identity) return value;
  value["user"] = status.user ? Json(*status.user) : Json(nullptr);
  value["hostName"] = status.hostName ? Json(*status.hostName) : Json(nullptr);
  value["nodeId"] = status.nodeId ? Json(*status.nodeId) : Json(nullptr);
  return value;
}

MachineReport read_machine(const ToolSeams& seams, const StartExtras& extras) {
  auto run = seams.run(seams.locate(), {"status", "--json"},
                       std::chrono::seconds(STATUS_TIMEOUT_SECS), extras);
  if (!run) return {unavailable(run.error())};

  // The strict reader refuses a byte-order mark, and anything after the document (a NUL byte
  // included), as nothing well-formed the tool prints has them.
  JsonReader in(run->stdout_text);
  MachineReport report;
  if (!read_report(in, report)) {
    return {unavailable(has_visible_text(run->stderr_text) ? run->stderr_text
                                                           : "could not read Tailscale status.")};
  }
  return report;
}

TailscaleStatus query_status(const ToolSeams& seams) { return read_machine(seams).status; }

}  // namespace keyvane
