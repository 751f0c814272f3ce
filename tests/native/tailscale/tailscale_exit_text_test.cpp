/*
 * Pins the wording of exit codes and signals: codes from zero up are decimal, negative ones show
 * their 32 bits in hexadecimal, so -1 reads 0xffffffff.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <climits>

#include "tailscale/exit_text.hpp"

namespace keyvane {
namespace {

TEST(RenderExitStatus, WritesCodesAndSignals) {
  EXPECT_EQ(render_exit_code(0), "exit code: 0");
  EXPECT_EQ(render_exit_code(1), "exit code: 1");
  EXPECT_EQ(render_exit_code(255), "exit code: 255");
  EXPECT_EQ(render_exit_code(INT32_MAX), "exit code: 2147483647");
  EXPECT_EQ(render_exit_code(static_cast<std::int32_t>(0xC0000005u)), "exit code: 0xc0000005");
  EXPECT_EQ(render_exit_code(-1), "exit code: 0xffffffff");
  EXPECT_EQ(render_exit_code(INT32_MIN), "exit code: 0x80000000");

  EXPECT_EQ(render_exit_signal(SIGKILL), "signal: 9 (SIGKILL)");
  EXPECT_EQ(render_exit_signal(SIGTERM), "signal: 15 (SIGTERM)");
  EXPECT_EQ(render_exit_signal(SIGSEGV), "signal: 11 (SIGSEGV)");
  // The number is computed because SIGRTMIN is not a fixed constant in glibc; real-time signals
  // are named by their distance from it.
  EXPECT_EQ(render_exit_signal(SIGRTMIN + 2),
            "signal: " + std::to_string(SIGRTMIN + 2) + " (SIGRTMIN+2)");
}

}  // namespace
}  // namespace keyvane
