#pragma once
#include <memory>

#include "common/call.hpp"
#include "common/executor.hpp"
#include "store/store.hpp"

namespace keyvane {

// What the handlers get from the start-up sequence rather than from the page.
struct CommandContext {
  StoreLocation store_location;
  Executor executor;
  // Where load_store and save_store run, one at a time in arrival order; without one they run
  // before route_command returns.
  Executor store_queue = {};
  // The window's: what its store commands last read or wrote, so that its saves refuse to
  // write over another program's. Without it (keyvane-invoke, itself that other program) every
  // save writes. Used only from the store queue.
  std::shared_ptr<StoreSeen> store_seen = {};
};

// Takes one of the commands of its table and returns true; the reply is then completed, now or
// later. Returns false, leaving the reply alone, for any other name.
bool dispatch_command(const CommandCall& call, const CommandContext& context);

// What the window hands every call from the page to: dispatch, or refuse an unknown name with
// "Command NAME not found".
void route_command(const CommandCall& call, const CommandContext& context);

// For the program's way out: stops what commands still have running (each run of the tool and
// whatever it started, but a join, which finishes on its own) and removes their key files and
// the copies of saves still being written, delaying the exit by a moment at most.
void stop_commands();
// For an interrupt (Ctrl+C) of a program that runs one command: cancels a join under way as
// Cancel does in the window, and waits a moment for its tool to stop, before the way out.
void interrupt_commands();
// For the program's start: clears what an earlier run killed on its way could not (key files).
void start_commands();

}  // namespace keyvane
