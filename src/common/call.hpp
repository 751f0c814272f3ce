#pragma once
// One call from the page as both sides see it: the window delivers it, the command table
// answers it. Neither needs the other's headers.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace keyvane {

// Completes a page call once: the first resolve or reject wins, later ones are dropped. Copies
// share the same completion, so it can travel into a worker job and be completed from there.
class CommandReply {
 public:
  using Sink = std::function<void(bool ok, const Json& value)>;
  explicit CommandReply(Sink sink);
  void resolve(const Json& value) const;
  void reject(const Json& value) const;
  bool completed() const;

 private:
  struct State {
    std::atomic<bool> done{false};
    Sink sink;
  };
  void complete(bool ok, const Json& value) const;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  Json args;  // always an object
  CommandReply reply;
};

// What the window does with every call it accepts; the reply may be completed later, from
// any thread.
using CallHandler = std::function<void(const CommandCall&)>;

// Reads a call's JSON text (the bridge message or a script's ARGS_JSON). Nesting deeper than
// MAX_JSON_DEPTH (the strict reader's bound too) is refused before the value is built.
std::expected<Json, std::string> parse_call_json(std::string_view text);

}  // namespace keyvane
