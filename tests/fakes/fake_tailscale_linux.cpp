// The fake tool's system part on Linux (fake_tailscale_system.hpp): reads /proc for what an echo
// reports.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fake_tailscale_system.hpp"

namespace keyvane::fake::system {

namespace {

// A path that cannot be examined yields "missing", so the echo still goes out. The mask drops the
// file type bits: a regular file open to its owner alone reads "0600".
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
    // The listing's own descriptor is open only for this loop, so it is left out of the report.
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

}  // namespace

std::optional<std::string> setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

void write_all(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::out ? 1 : 2;
  do {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);
    }
    // The kernel may take fewer bytes than offered: if 4096 of 65536 go, the next round offers the
    // remaining 61440.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  } while (!bytes.empty());
}

void describe_key_file(const std::string& path, nlohmann::json& entry) {
  entry["mode"] = mode_text(path);
  entry["folderMode"] = mode_text(path.substr(0, path.rfind('/')));
}

void describe_process(nlohmann::json& report) {
  report["fds"] = open_descriptors();
  char target[256] = {};
  const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
  report["stdin"] = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

// A forked child does not inherit a pending alarm, so each process that hangs sets its own here.
// The loop is needed because pause returns after a handled signal.
void hang() {
  ::alarm(120);
  for (;;) ::pause();
}

void leave_pipe_holder() {
  if (::fork() == 0) hang();
}

void leave_lingering_child(const std::string& pid_file) {
  const pid_t child = ::fork();
  if (child == 0) hang();
  std::ofstream(pid_file) << child;
}

void end_by_signal(int number) {
  ::signal(number, SIG_DFL);
  ::raise(number);
  // Reached when the signal's default action does not end the process, as with SIGCHLD; the
  // function must not return.
  hang();
}

// A waiting parent gets only the low eight bits of the code, so 0xC0000005 arrives as 5.
void exit_with(unsigned long code) { std::exit(static_cast<int>(code)); }

}  // namespace keyvane::fake::system
