// A stand-in for the Tailscale CLI (tailscale, tailscale.exe) whose behaviour the test sets
// through the environment. The same on Linux and Windows but where it says otherwise; the
// system's part is fake_tailscale_system.hpp.
//   KEYVANE_FAKE_ECHO=1        print {"args","keyFiles","stdin"} as JSON on stdout: the
//                              arguments (on Windows as the real tool's runtime reads its
//                              command line), for every --auth-key=file:PATH its contents and
//                              the key the real tool would take from them (trimmed,
//                              key_text.hpp), and what its standard input is; on Linux also
//                              each key file's "mode" and "folderMode" and the descriptors this
//                              process holds ("fds"), on Windows this program's own path
//                              ("program")
//   KEYVANE_FAKE_FLOOD=N       write N bytes of 'o' to stdout and N of 'e' to stderr, alternately
//   KEYVANE_FAKE_FLOOD_FD=1|2  the flood goes to that one descriptor only
//   KEYVANE_FAKE_STDOUT=TEXT   write TEXT to stdout, byte for byte (any bytes; on Windows no
//                              line-feed translation), after an empty write, which a Windows
//                              pipe's reader sees as a read of no bytes that is not yet the end
//   KEYVANE_FAKE_STDERR=TEXT   write TEXT to stderr
//   KEYVANE_FAKE_HANG=1        then never end; "grandchild" also leaves a process holding the
//                              pipes; "up" (any other run's name) only in a run of that name
//   KEYVANE_FAKE_SIGNAL=N      then end by signal N (Linux)
//   KEYVANE_FAKE_EXIT=N        then exit with code N (default 0; "0xC0000005" style accepted)
//   KEYVANE_FAKE_LINGER=PATH   first leave a child that holds both pipes and never ends, and
//                              write its process id to PATH (Linux)
//   KEYVANE_FAKE_STATUS=TEXT   a "status" run only writes TEXT to stdout and exits 0, so a join's
//                              looks at the machine before and after its `up` get a report
//                              (the real `status --json` prints its report and exits 0:
//                              tailscale 1.103.0, cmd/tailscale/cli/status.go:88); a failing
//                              run of the real tool exits 1 (cmd/tailscale/tailscale.go:24)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "fake_settings.hpp"
#include "fake_tailscale_system.hpp"
#include "key_text.hpp"

namespace {

namespace fake = keyvane::fake;
using fake::system::Stream;

std::string read_file(const std::string& path) {
  // A path of UTF-8 bytes, which a Windows path takes only through its wide form.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string echo_report(const std::vector<std::string>& args) {
  nlohmann::json report;
  report["args"] = nlohmann::json::array();
  report["keyFiles"] = nlohmann::json::array();
  constexpr std::string_view kFlag = "--auth-key=file:";
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    report["args"].push_back(arg);
    if (!arg.starts_with(kFlag)) continue;
    const std::string path = arg.substr(kFlag.size());
    const std::string contents = read_file(path);
    nlohmann::json entry{{"path", path}, {"contents", contents}, {"key", fake::trim_key(contents)}};
    fake::system::describe_key_file(path, entry);
    report["keyFiles"].push_back(std::move(entry));
  }
  fake::system::describe_process(report);
  return report.dump();
}

void flood(std::size_t total, int only_fd) {
  const std::string out_chunk(65536, 'o');
  const std::string err_chunk(65536, 'e');
  // Alternating makes a runner that drains one pipe before the other block for ever.
  for (std::size_t done = 0; done < total;) {
    const std::size_t size = std::min(out_chunk.size(), total - done);
    if (only_fd != 2)
      fake::system::write_all(Stream::out, std::string_view(out_chunk).substr(0, size));
    if (only_fd != 1)
      fake::system::write_all(Stream::err, std::string_view(err_chunk).substr(0, size));
    done += size;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto setting = fake::system::setting;
  const std::vector<std::string> args = fake::system::arguments(argc, argv);
  const std::string_view run = args.size() > 1 ? std::string_view(args[1]) : std::string_view();

  if (const auto status = setting(fake::kStatus); status && run == "status") {
    fake::system::write_all(Stream::out, *status);
    return 0;
  }
  if (const auto pid_file = setting(fake::kLinger)) fake::system::leave_lingering_child(*pid_file);
  if (const auto echo = setting(fake::kEcho); echo && !echo->empty()) {
    fake::system::write_all(Stream::out, echo_report(args));
  }
  if (const auto total = setting(fake::kFlood)) {
    const auto only = setting(fake::kFloodFd);
    flood(std::strtoull(total->c_str(), nullptr, 10), only ? std::atoi(only->c_str()) : 0);
  }
  if (const auto text = setting(fake::kStdout)) {
    fake::system::write_all(Stream::out, {});
    fake::system::write_all(Stream::out, *text);
  }
  if (const auto text = setting(fake::kStderr)) fake::system::write_all(Stream::err, *text);
  if (const auto how = setting(fake::kHang)) {
    if (*how == "grandchild") fake::system::leave_pipe_holder();
    if (*how == "1" || *how == "grandchild" || *how == run) fake::system::hang();
  }
  if (const auto signal = setting(fake::kSignal)) {
    fake::system::end_by_signal(std::atoi(signal->c_str()));
  }
  const auto code = setting(fake::kExit);
  fake::system::exit_with(code ? std::strtoul(code->c_str(), nullptr, 0) : 0);
}
