#pragma once
// The environment variables the fake tools take their behaviour from: the fakes read them, the
// tests set them. What each one does is told at the head of the fake that reads it.
#include <array>
#include <string_view>

namespace keyvane::fake {

inline constexpr std::string_view kPrefix = "KEYVANE_FAKE_";

// fake_tailscale.cpp, on Linux and Windows (SIGNAL and LINGER on Linux only).
inline constexpr char kEcho[] = "KEYVANE_FAKE_ECHO";
inline constexpr char kFlood[] = "KEYVANE_FAKE_FLOOD";
inline constexpr char kFloodFd[] = "KEYVANE_FAKE_FLOOD_FD";
inline constexpr char kStdout[] = "KEYVANE_FAKE_STDOUT";
inline constexpr char kStderr[] = "KEYVANE_FAKE_STDERR";
inline constexpr char kHang[] = "KEYVANE_FAKE_HANG";
inline constexpr char kSignal[] = "KEYVANE_FAKE_SIGNAL";
inline constexpr char kExit[] = "KEYVANE_FAKE_EXIT";
inline constexpr char kLinger[] = "KEYVANE_FAKE_LINGER";
inline constexpr char kStatus[] = "KEYVANE_FAKE_STATUS";

// stateful_tailscale.cpp.
inline constexpr char kStateDir[] = "KEYVANE_FAKE_STATE_DIR";
inline constexpr char kDaemon[] = "KEYVANE_FAKE_DAEMON";
inline constexpr char kDeny[] = "KEYVANE_FAKE_DENY";
inline constexpr char kDelayMs[] = "KEYVANE_FAKE_DELAY_MS";
inline constexpr char kUpDelayMs[] = "KEYVANE_FAKE_UP_DELAY_MS";
inline constexpr char kStatusLagMs[] = "KEYVANE_FAKE_STATUS_LAG_MS";
inline constexpr char kStatusLagWhile[] = "KEYVANE_FAKE_STATUS_LAG_WHILE";
inline constexpr char kJoinMs[] = "KEYVANE_FAKE_JOIN_MS";

// Every one of them, for a test to clear between its cases so that none leaks into the next.
inline constexpr std::array<std::string_view, 18> kAll = {
    kEcho,   kFlood,   kFloodFd,   kStdout,      kStderr,         kHang,
    kSignal, kExit,    kLinger,    kStatus,      kStateDir,       kDaemon,
    kDeny,   kDelayMs, kUpDelayMs, kStatusLagMs, kStatusLagWhile, kJoinMs};

inline constexpr bool is_setting(std::string_view name) {
  for (std::string_view known : kAll) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace keyvane::fake
