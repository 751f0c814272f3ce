// keyvane-invoke COMMAND [ARGS_JSON | -]
// Runs one call through the same command table, handlers and data folder as the window and
// prints the reply as one JSON line: {"ok":VALUE} (exit 0) or {"error":VALUE} (exit 1), with
// "code" beside the error for the failures that have one ({"error":TEXT,"code":CODE}).
#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "common/build_config.hpp"
#include "platform/arguments.hpp"
#include "platform/exit_signals.hpp"

namespace {

constexpr const char* kUsage =
    "usage: keyvane-invoke COMMAND [ARGS_JSON | -]\n"
    "  ARGS_JSON is a JSON object of named arguments (default {}); - reads it from stdin\n";

int usage_error(const std::string& message) {
  std::cerr << "keyvane-invoke: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  keyvane::restore_child_signal();
  keyvane::start_commands();
  // Before any thread starts. Ctrl+C (SIGINT) means stop: a join under way is cancelled, as
  // Cancel does in the window, and its tool stopped. SIGTERM and SIGHUP, as a service manager or
  // a closed terminal sends them, leave a join whose tool has its key to finish on its own; any
  // other run is stopped, and no key file or half-written catalogue stays behind.
  if (auto handled =
          keyvane::handle_exit_signals(keyvane::stop_commands, keyvane::interrupt_commands);
      !handled) {
    std::cerr << "keyvane-invoke: exit signals stay unhandled: " << handled.error() << "\n";
  }
  std::ios::sync_with_stdio(false);
  using keyvane::Json;
  const std::vector<std::string> arguments = keyvane::program_arguments(argc, argv);
  if (arguments.size() < 2 || arguments.size() > 3) {
    return usage_error("expected a command name and optional arguments");
  }

  std::string args_text = arguments.size() == 3 ? arguments[2] : "{}";
  if (args_text == "-") {
    std::ostringstream input;
    input << std::cin.rdbuf();
    args_text = std::move(input).str();
  }
  auto args = keyvane::parse_call_json(std::move(args_text));
  if (!args) return usage_error("ARGS_JSON is not valid JSON: " + args.error());
  if (!args->is_object()) return usage_error("ARGS_JSON must be a JSON object");

  struct Answer {
    bool ok;
    Json value;
    std::string code;
  };
  std::promise<Answer> replied;
  auto answer = replied.get_future();
  keyvane::CommandCall call{
      arguments[1], std::move(*args),
      keyvane::CommandReply([&replied](bool ok, const Json& value, std::string_view code) {
        replied.set_value({ok, value, std::string(code)});
      })};
  keyvane::CommandContext context{{keyvane::APP_IDENTIFIER}, keyvane::thread_executor()};
  keyvane::route_command(call, context);

  auto [ok, value, code] = answer.get();
  keyvane::yield_to_exit_signal();
  Json line;
  line[ok ? "ok" : "error"] = value;
  if (!code.empty()) line["code"] = code;
  // Invalid UTF-8 cannot reach here (the runner replaces it), but a dump never throws either.
  std::cout << keyvane::dump_json(line) << std::endl;
  return ok ? 0 : 1;
}
