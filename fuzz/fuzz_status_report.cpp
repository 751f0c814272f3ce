// The status report reader on any output of the tool: no crash, hang or sanitizer report, and
// always a record with a state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tailscale/tailscale.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);
  keyvane::ToolSeams seams;
  seams.locate = [] { return std::string("tailscale"); };
  seams.run = [&](const std::string&, const std::vector<std::string>&, std::chrono::seconds,
                  const keyvane::StartExtras&) -> std::expected<keyvane::CliOutput, std::string> {
    return keyvane::CliOutput{output, "", "exit code: 0", true};
  };
  const keyvane::TailscaleStatus status = keyvane::query_status(seams);
  if (status.state.empty() && !output.empty() && output.find("\"\"") == std::string::npos) {
    // An empty state can only come from a report that said so.
    std::abort();
  }
  return 0;
}
