#include "app/commands.hpp"

#include <array>
#include <charconv>
#include <exception>
#include <string_view>

#include "app/failure_codes.hpp"
#include "platform/whole_file.hpp"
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

// A handler's own failure: its text, with the code the page knows it by when it has one.
void reject_failure(const CommandReply& reply, const std::string& text) {
  reply.reject(Json(text), failure_code(text));
}

template <typename T>
void complete_with(const CommandReply& reply, const std::expected<T, std::string>& outcome,
                   auto&& to_json) {
  if (outcome) {
    reply.resolve(to_json(*outcome));
  } else {
    reject_failure(reply, outcome.error());
  }
}

// The store commands share one serial queue: each reads or replaces the whole file, so they
// run and reply in the order the page sent them, and the window's thread never waits for the
// disk, nor for reading a large catalogue out of the call. The call travels whole: its
// arguments are shared text, so copying it copies no catalogue.
void on_store_queue(const CommandCall& call, const CommandContext& context,
                    void (*run)(const CommandCall&, const CommandContext&)) {
  Job job = [call, context, run] {
    try {
      run(call, context);
    } catch (const std::exception& e) {
      call.reply.reject("command " + call.name + " failed: " + e.what());
    }
  };
  if (context.store_queue) {
    context.store_queue(std::move(job));
  } else {
    job();
  }
}

// A reading's number, as the page counts its loads: a whole number, at most 2^53 so that the
// page's own numbers hold it exactly.
bool read_generation(JsonReader& in, std::optional<std::uint64_t>& generation) {
  JsonToken token;
  if (!in.read_value(token)) return false;
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 53;
  std::uint64_t value = 0;
  const std::string_view text = in.written(token);
  if (token.type != JsonType::Unsigned ||
      std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{} ||
      value > kLargest) {
    return in.fail(invalid_type(in.kind_text(token), "a whole number of at most 2^53"), token.end);
  }
  generation = value;
  return true;
}

void load_now(const CommandCall& call, const CommandContext& context) {
  // `generation`: the page's number for this reading, which its saves then carry.
  static constexpr std::array<std::string_view, 1> kArgs{"generation"};
  std::optional<std::uint64_t> generation;
  auto present = read_call_args(call.args, kArgs, [&](std::size_t, JsonReader& in) {
    return read_generation(in, generation);
  });
  if (!present) {
    call.reply.reject(invalid_args("generation", "load_store", present.error()));
    return;
  }
  std::expected<std::string, std::string> text;
  {
    auto store = load_store(context.store_location, context.store_seen.get(), generation);
    if (!store) {
      reject_failure(call.reply, store.error());
      return;
    }
    // Written straight from the records as the page's JSON text: a tree of the whole catalogue
    // would cost more than reading the file did.
    // The records were read by the file's own strict rules, so their text cannot fail to be
    // written; were it to, the page hears why instead of a catalogue.
    text = format_store_value(*store);
    // The records are freed here, before the reply leaves: the window gives freed memory back
    // once a large reply has been handed over, and they would be missed if still held.
  }
  if (!text) {
    call.reply.reject(text.error());
    return;
  }
  call.reply.resolve_json_text(std::move(*text));
}

void save_now(const CommandCall& call, const CommandContext& context) {
  // `overwrite`: true when the user chose to write over what another program wrote.
  // `generation`: the reading the catalogue was made from.
  static constexpr std::array<std::string_view, 3> kArgs{"store", "overwrite", "generation"};
  // The store is read from the call's text straight into its records, by the file's rules.
  AppStore store;
  SaveOptions options;
  std::string_view failed = "store";
  auto present = read_call_args(call.args, kArgs, [&](std::size_t index, JsonReader& in) {
    if (index == 0) return read_store_value(in, store);
    failed = kArgs[index];
    if (index == 2) return read_generation(in, options.generation);
    JsonToken token;
    if (!in.read_value(token)) return false;
    if (token.type != JsonType::Boolean) {
      return in.fail(invalid_type(in.kind_text(token), "a boolean"), token.end);
    }
    options.overwrite = in.written(token) == "true";
    return true;
  });
  if (!present) {
    call.reply.reject(invalid_args(failed, "save_store", present.error()));
    return;
  }
  if (!(*present)[0]) {
    call.reply.reject(invalid_args("store", "save_store", missing_key("save_store", "store")));
    return;
  }
  auto outcome = save_store(context.store_location, store, context.store_seen.get(), options);
  if (!outcome) {
    reject_failure(call.reply, outcome.error());
  } else if (*outcome) {
    // Saved, with something the user should hear of all the same.
    call.reply.resolve(Json(**outcome));
  } else {
    call.reply.resolve(nullptr);
  }
}

void run_load_store(const CommandCall& call, const CommandContext& context) {
  on_store_queue(call, context, load_now);
}

void run_save_store(const CommandCall& call, const CommandContext& context) {
  on_store_queue(call, context, save_now);
}

TextDone text_reply(const CommandReply& reply) {
  return [reply](std::expected<std::string, std::string> outcome) {
    complete_with(reply, outcome, [](const std::string& text) { return Json(text); });
  };
}

void run_connect_key(const CommandCall& call, const CommandContext& context) {
  static constexpr std::array<std::string_view, 1> kArgs{"authKey"};
  std::string auth_key;
  auto present = read_call_args(call.args, kArgs, [&](std::size_t, JsonReader& in) {
    JsonToken token;
    if (!in.read_value(token, &auth_key)) return false;
    if (token.type == JsonType::String) return true;
    return in.fail(invalid_type(in.kind_text(token), WANT_STRING), token.end);
  });
  if (!present) {
    call.reply.reject(invalid_args("authKey", "connect_key", present.error()));
    return;
  }
  if (!(*present)[0]) {
    call.reply.reject(
        invalid_args("authKey", "connect_key", missing_key("connect_key", "authKey")));
    return;
  }
  connect_key(std::move(auth_key), context.executor, text_reply(call.reply));
}

void run_disconnect(const CommandCall& call, const CommandContext& context) {
  disconnect(context.executor, text_reply(call.reply));
}

// Answers at once, with whether a join was under way; each join cancelled answers its own call.
void run_cancel_join(const CommandCall& call, const CommandContext&) {
  call.reply.resolve(Json(cancel_join()));
}

void run_tailscale_status(const CommandCall& call, const CommandContext& context) {
  // `identity`: true when the caller wants who the machine is besides the five members. The
  // table has already checked the arguments whole, so only this member's type can be wrong.
  static constexpr std::array<std::string_view, 1> kArgs{"identity"};
  bool identity = false;
  auto present = read_call_args(call.args, kArgs, [&](std::size_t, JsonReader& in) {
    JsonToken token;
    if (!in.read_value(token)) return false;
    if (token.type != JsonType::Boolean) {
      return in.fail(invalid_type(in.kind_text(token), "a boolean"), token.end);
    }
    identity = in.written(token) == "true";
    return true;
  });
  if (!present) {
    call.reply.reject(invalid_args("identity", "tailscale_status", present.error()));
    return;
  }
  tailscale_status(context.executor, [reply = call.reply, identity](
                                         std::expected<TailscaleStatus, std::string> outcome) {
    complete_with(reply, outcome,
                  [identity](const TailscaleStatus& s) { return status_to_json(s, identity); });
  });
}

struct CommandEntry {
  std::string_view name;
  void (*run)(const CommandCall&, const CommandContext&);
  bool reads_args;  // reads its arguments with read_call_args, which checks all of them
};

// The complete table. The store commands go to the store queue; the three that run the tool
// hand their work to the executor and reply from its thread; cancel_join replies at once.
constexpr std::array<CommandEntry, 6> kCommands{{
    {"load_store", run_load_store, true},
    {"save_store", run_save_store, true},
    {"connect_key", run_connect_key, true},
    {"disconnect", run_disconnect, false},
    {"tailscale_status", run_tailscale_status, false},
    {"cancel_join", run_cancel_join, false},
}};

}  // namespace

bool dispatch_command(const CommandCall& call, const CommandContext& context) {
  for (const auto& entry : kCommands) {
    if (entry.name != call.name) continue;
    if (!call.args.is_object()) {
      call.reply.reject("invalid args for command `" + call.name + "`: expected an object");
      return true;
    }
    // Arguments nobody has read yet are read whole by a handler that takes some; for the
    // others they are checked here, before anything runs.
    if (!call.args.checked() && !entry.reads_args) {
      if (auto checked = call.args.check(); !checked) {
        call.reply.reject("invalid args for command `" + call.name + "`: " + checked.error());
        return true;
      }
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

void stop_commands() {
  // A save cut off on the way out leaves no copy of the catalogue, keys and all, behind.
  remove_unfinished_copies();
  stop_tool_runs();
}

void interrupt_commands() {
  // A join's run stops its tool within a poll of the tool; a few seconds is ample.
  (void)cancel_joins_and_wait(std::chrono::seconds(5));
}

void start_commands() { remove_leftover_key_files(); }

}  // namespace keyvane
