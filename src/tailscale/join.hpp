#pragma once
#include <expected>
#include <string>

#include "platform/stop_request.hpp"
#include "tailscale/tailscale.hpp"

namespace keyvane {

// The body of a join: the status first (a machine that holds a login gets a fresh one), then
// `up` with the key, then the status again, which alone says whether the machine joined. A join
// stopped (by `stop` or its limit) once its tool had started also stops the service, which may
// hold the key by then. Ends with JOIN_CANCELLED (and what became of the service) when `stop`
// came first.
std::expected<std::string, std::string> join_network(const std::string& auth_key,
                                                     const ToolSeams& seams, StopRequest stop);

}  // namespace keyvane
