// A stand-in for the Tailscale CLI whose behaviour the test sets through the environment:
//   KEYVANE_FAKE_ECHO=1        print {"args","keyFiles","fds","stdin"} as JSON on stdout: the
//                              arguments, for every --auth-key=file:PATH its contents, the key
//                              the real tool would take from them (trimmed) and its modes, the
//                              descriptors this process holds and what its stdin is
//   KEYVANE_FAKE_FLOOD=N       write N bytes of 'o' to stdout and N of 'e' to stderr, alternately
//   KEYVANE_FAKE_FLOOD_FD=1|2  the flood goes to that one descriptor only
//   KEYVANE_FAKE_STDOUT=TEXT   write TEXT to stdout (any bytes)
//   KEYVANE_FAKE_STDERR=TEXT   write TEXT to stderr
//   KEYVANE_FAKE_HANG=1        then never end; "grandchild" also leaves a child holding the pipes;
//                              "up" (any other run's name) only in a run of that name
//   KEYVANE_FAKE_SIGNAL=N      then end by signal N
//   KEYVANE_FAKE_EXIT=N        then exit with code N (default 0)
//   KEYVANE_FAKE_LINGER=PATH   first leave a child that holds both pipes and never ends, and
//                              write its process id to PATH
//   KEYVANE_FAKE_STATUS=TEXT   a "status" run only writes TEXT to stdout and exits 0, so a join's
//                              looks at the machine before and after its `up` get a report
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "fake_settings.hpp"
#include "key_text.hpp"

namespace {

const char* env(const char* name) { return std::getenv(name); }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::string mode_text(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

nlohmann::json open_descriptors() {
  nlohmann::json fds = nlohmann::json::array();
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

std::string echo_report(int argc, char** argv) {
  nlohmann::json report;
  report["args"] = nlohmann::json::array();
  report["keyFiles"] = nlohmann::json::array();
  constexpr std::string_view kFlag = "--auth-key=file:";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    report["args"].push_back(arg);
    if (!arg.starts_with(kFlag)) continue;
    const std::string path = arg.substr(kFlag.size());
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    report["keyFiles"].push_back({{"path", path},
                                  {"contents", contents.str()},
                                  {"key", keyvane::fake::trim_key(contents.str())},
                                  {"mode", mode_text(path)},
                                  {"folderMode", mode_text(path.substr(0, path.rfind('/')))}});
  }
  report["fds"] = open_descriptors();
  char target[256] = {};
  const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
  report["stdin"] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
  return report.dump();
}

[[noreturn]] void hang() {
  alarm(120);  // a safety net should the runner ever fail to stop us
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* status = env(keyvane::fake::kStatus);
      status && argc > 1 && std::string_view(argv[1]) == "status") {
    write_all(1, status);
    return 0;
  }
  if (const char* pid_file = env(keyvane::fake::kLinger)) {
    const pid_t child = ::fork();
    if (child == 0) hang();
    std::ofstream(pid_file) << child;
  }
  if (const char* echo = env(keyvane::fake::kEcho); echo && *echo) {
    write_all(1, echo_report(argc, argv));
  }
  if (const char* flood = env(keyvane::fake::kFlood)) {
    const std::size_t total = std::strtoull(flood, nullptr, 10);
    const std::string out_chunk(65536, 'o');
    const std::string err_chunk(65536, 'e');
    const char* only = env(keyvane::fake::kFloodFd);
    const int only_fd = only ? std::atoi(only) : 0;
    // Alternating makes a runner that drains one pipe before the other block for ever.
    for (std::size_t done = 0; done < total;) {
      const std::size_t size = std::min(out_chunk.size(), total - done);
      if (only_fd != 2) write_all(1, std::string_view(out_chunk).substr(0, size));
      if (only_fd != 1) write_all(2, std::string_view(err_chunk).substr(0, size));
      done += size;
    }
  }
  if (const char* text = env(keyvane::fake::kStdout)) write_all(1, text);
  if (const char* text = env(keyvane::fake::kStderr)) write_all(2, text);
  if (const char* mode = env(keyvane::fake::kHang)) {
    const std::string_view how = mode;
    if (how == "grandchild" && ::fork() == 0) hang();
    if (how == "1" || how == "grandchild" || (argc > 1 && how == argv[1])) hang();
  }
  if (const char* signal = env(keyvane::fake::kSignal)) {
    const int number = std::atoi(signal);
    ::signal(number, SIG_DFL);
    ::raise(number);
    hang();
  }
  const char* code = env(keyvane::fake::kExit);
  return code ? std::atoi(code) : 0;
}
