#pragma once
// The SCPI configuration sent at run start: the panel's settings turned into an ordered list of
// commands, each written on its own, exactly as composed (no terminator).

#include <functional>
#include <string>

#include "common/prompter.h"
#include "measure/measurement.h"
#include "measure/panel_model.h"

namespace measure {

// Where the commands go: the instrument link's SendCommand, a recorder in tests.
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  virtual void SendCommand(const std::string& command) = 0;
};

// Sends the configuration of the panel to a model-6284 instrument; to any other model (the
// identified model text is not "6284") it sends nothing and succeeds.
//
// Returns false when an absolute trigger level is out of range: the commands sent before it stay
// applied, `runStop` is called and then message 768 or 769 is shown (caption "ERROR").
//
// Entries are written back as the rules demand (clamped gate and delay times, event counts,
// zero values), so the window shows what was sent. For Volt and Total the limit, scale/offset
// and statistics switches are cleared.
bool ConfigureInstrument(PanelModel& panel, const std::string& identifiedModel, CommandSink& sink,
                         common::Prompter& prompter, const std::function<void()>& runStop = {},
                         const TextLookup& text = englishText);

// The query a run sends for each reading: "calc:data?" while scale/offset is on for a model-6284
// instrument (the math applies only there), otherwise "fetch?\n".
std::string ReadingQuery(const PanelModel& panel, const std::string& identifiedModel);

}  // namespace measure
