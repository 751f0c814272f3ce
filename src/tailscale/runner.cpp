#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/utf8.hpp"
#include "platform/handle_io.hpp"
#include "platform/process.hpp"
#include "platform/sys_error.hpp"
#include "tailscale/tailscale.hpp"
#include "tailscale/text.hpp"

namespace keyvane {

namespace {

// Shared between the run and its reader thread, so a reader that is abandoned keeps what it
// uses alive for as long as it runs, and closes its pipe itself when it ends.
struct Reader {
  explicit Reader(UniqueHandle pipe) : fd(std::move(pipe)) {}
  UniqueHandle fd;
  std::string text;
};

void drain(Reader& reader) {
  try {
    // A failing read ends the output as surely as end of file; what came before it is kept.
    std::string bytes;
    (void)read_all(reader.fd.get(), bytes);
    reader.fd.reset();
    reader.text = decode_utf8_lossy(bytes);
  } catch (...) {
    reader.fd.reset();
    reader.text.clear();
  }
}

// Whichever way a run leaves, the child is reaped (killed first unless it was already settled)
// and no reader thread is left joinable.
struct RunGuard {
  explicit RunGuard(const ChildProcess& process) : child(process) {}
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  const ChildProcess& child;
  bool settled = false;
  std::thread reader_a;
  std::thread reader_b;
  ~RunGuard() {
    if (!settled) kill_and_reap(child);
    if (reader_a.joinable()) reader_a.detach();
    if (reader_b.joinable()) reader_b.detach();
  }
};

std::thread start_plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

std::expected<CliOutput, std::string> run_cli(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::chrono::seconds limit,
                                              const ThreadStarter& thread_starter) {
  const ThreadStarter& start_thread = thread_starter ? thread_starter : start_plain_thread;
  auto child = start_process(program, args);
  if (!child) {
    return std::unexpected("could not run the Tailscale CLI (" + child.error() +
                           "). Is Tailscale installed on this machine?");
  }
  auto out = std::make_shared<Reader>(std::move(child->stdout_pipe));
  auto err = std::make_shared<Reader>(std::move(child->stderr_pipe));

  RunGuard guard(*child);
  try {
    guard.reader_a = start_thread([out] { drain(*out); });
    guard.reader_b = start_thread([err] { drain(*err); });
  } catch (const std::system_error& e) {
    throw std::runtime_error("could not start an output reader: " +
                             sys_error_text(e.code().value()));
  }

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    auto ended = poll_process(*child);
    if (!ended) {
      guard.settled = true;  // left running: it is no longer ours to wait for
      return std::unexpected("could not wait for tailscale: " + ended.error());
    }
    if (*ended) {
      guard.settled = true;
      guard.reader_a.join();
      guard.reader_b.join();
      CliOutput output;
      output.stdout_text = std::move(out->text);
      output.stderr_text = std::move(err->text);
      output.exit_status = (*ended)->by_signal ? render_exit_signal((*ended)->code)
                                               : render_exit_code((*ended)->code);
      output.success = !(*ended)->by_signal && (*ended)->code == 0;
      return output;
    }
    if (std::chrono::steady_clock::now() - started > limit) {
      kill_and_reap(*child);
      guard.settled = true;
      return std::unexpected("tailscale " + (args.empty() ? std::string() : args.front()) +
                             " did not finish within " + std::to_string(limit.count()) +
                             "s and was stopped.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(POLL_INTERVAL_MS));
  }
}

}  // namespace keyvane
