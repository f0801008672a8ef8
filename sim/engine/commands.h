// Internal: the SCPI command set of the simulated counter.
#pragma once

#include <string_view>
#include <vector>

#include "sim/engine/instrument.h"

namespace sim {

struct CommandContext {
  Instrument& instrument;
  Instrument::SessionState& session;
  const scpi::Unit& unit;
  Instrument::Response& response;
  Clock::time_point now;
};

// Runs one unit whose header (after the relative-path rule) is `nodes`. Returns false when no
// command has that header; errors of the command itself go into the error queue.
bool executeCommand(CommandContext& context, const std::vector<scpi::Mnemonic>& nodes);
// Runs a common command ("*IDN?"); unknown ones queue -113.
void executeCommon(CommandContext& context);

// The value of a setting now: what was set, else its default. `pattern` is the header pattern as
// written in the command table, `suffix` the captured channel (1 when the header has none).
SettingValue currentSetting(const Instrument& instrument, std::string_view pattern, int suffix = 1);

// Reads a FUNC string ("FREQ 2", "FREQ:RAT 1,3", "PER (@3)") into a function setting.
// Returns the SCPI error code on failure (0 on success).
int parseFunctionText(std::string_view text, FunctionSetting& out);

}  // namespace sim
