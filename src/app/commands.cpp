#include "app/commands.hpp"

#include <array>
#include <exception>
#include <string_view>

#include "tailscale/tailscale.hpp"

namespace keyvane {

namespace {

std::string invalid_args(std::string_view key, std::string_view command,
                         const std::string& description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + description;
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

template <typename T>
void complete_with(const CommandReply& reply, const std::expected<T, std::string>& outcome,
                   auto&& to_json) {
  if (outcome) {
    reply.resolve(to_json(*outcome));
  } else {
    reply.reject(Json(outcome.error()));
  }
}

// The store commands share one serial queue: each reads or replaces the whole file, so they
// run and reply in the order the page sent them, and the window's thread never waits for the
// disk. Everything that needs only the call (checking it, reading the records out of it) is
// done before queueing, so the call itself need not be kept; a refusal is queued too, to keep
// its place in the order.
void on_store_queue(const CommandContext& context, const CommandCall& call, Job job) {
  Job guarded = [job = std::move(job), reply = call.reply, name = call.name] {
    try {
      job();
    } catch (const std::exception& e) {
      reply.reject("command " + name + " failed: " + e.what());
    }
  };
  if (context.store_queue) {
    context.store_queue(std::move(guarded));
  } else {
    guarded();
  }
}

void run_load_store(const CommandCall& call, const CommandContext& context) {
  on_store_queue(context, call, [reply = call.reply, app = context.app] {
    complete_with(reply, load_store(app), store_to_json);
  });
}

void run_save_store(const CommandCall& call, const CommandContext& context) {
  auto found = call.args.find("store");
  if (found == call.args.end()) {
    on_store_queue(context, call, [reply = call.reply] {
      reply.reject(invalid_args("store", "save_store", missing_key("save_store", "store")));
    });
    return;
  }
  auto store = store_from_json(*found);
  if (!store) {
    on_store_queue(context, call, [reply = call.reply, why = std::move(store.error())] {
      reply.reject(invalid_args("store", "save_store", why));
    });
    return;
  }
  on_store_queue(context, call,
                 [reply = call.reply, app = context.app, records = std::move(*store)] {
                   auto outcome = save_store(app, records);
                   if (outcome) {
                     reply.resolve(nullptr);
                   } else {
                     reply.reject(outcome.error());
                   }
                 });
}

TextDone text_reply(const CommandReply& reply) {
  return [reply](std::expected<std::string, std::string> outcome) {
    complete_with(reply, outcome, [](const std::string& text) { return Json(text); });
  };
}

void run_connect_key(const CommandCall& call, const CommandContext& context) {
  auto found = call.args.find("authKey");
  if (found == call.args.end()) {
    call.reply.reject(
        invalid_args("authKey", "connect_key", missing_key("connect_key", "authKey")));
    return;
  }
  if (!found->is_string()) {
    call.reply.reject(
        invalid_args("authKey", "connect_key", invalid_type(json_kind(*found), "a string")));
    return;
  }
  connect_key(found->get<std::string>(), context.executor, text_reply(call.reply));
}

void run_disconnect(const CommandCall& call, const CommandContext& context) {
  disconnect(context.executor, text_reply(call.reply));
}

void run_tailscale_status(const CommandCall& call, const CommandContext& context) {
  tailscale_status(context.executor,
                   [reply = call.reply](std::expected<TailscaleStatus, std::string> outcome) {
                     complete_with(reply, outcome, status_to_json);
                   });
}

struct CommandEntry {
  std::string_view name;
  void (*run)(const CommandCall&, const CommandContext&);
};

// The complete table. The store commands go to the store queue; the other three hand their
// work to the executor and reply from its thread.
constexpr std::array<CommandEntry, 5> kCommands{{
    {"load_store", run_load_store},
    {"save_store", run_save_store},
    {"connect_key", run_connect_key},
    {"disconnect", run_disconnect},
    {"tailscale_status", run_tailscale_status},
}};

}  // namespace

bool dispatch_command(const CommandCall& call, const CommandContext& context) {
  for (const auto& entry : kCommands) {
    if (entry.name != call.name) continue;
    if (!call.args.is_object()) {
      call.reply.reject("invalid args for command `" + call.name + "`: expected an object");
      return true;
    }
    try {
      entry.run(call, context);
    } catch (const std::exception& e) {
      // Handlers report through the reply; this only keeps a stray exception (out of
      // memory, say) from ending the program or leaving the page waiting for ever.
      call.reply.reject("command " + call.name + " failed: " + e.what());
    }
    return true;
  }
  return false;
}

void route_command(const CommandCall& call, const CommandContext& context) {
  if (!dispatch_command(call, context)) {
    call.reply.reject("Command " + call.name + " not found");
  }
}

void stop_commands() { stop_tool_runs(); }

}  // namespace keyvane
