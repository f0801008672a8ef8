#pragma once
// The table of configuration cases shared by the sequence tests and the simulator walk: each
// case drives a freshly identified panel the way a user would and lists, written out, the
// commands ConfigureInstrument must send.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "measure/configure.h"
#include "measure/panel_model.h"

namespace measure::testing {

// A panel after a search found a model-6284 counter and identified it: Freq on CH1, the Freq
// Ratio page open.
struct IdentifiedPanel {
  common::testing::RecordingPrompter prompter;
  PanelModel model{prompter};
  IdentifiedPanel() {
    model.instrumentsFound(true);
    model.applyIdentification(true);
  }
};

class RecordingSink : public CommandSink {
 public:
  void SendCommand(const std::string& command) override { commands.push_back(command); }
  std::vector<std::string> commands;
};

struct ConfigCase {
  std::string name;
  std::function<void(PanelModel&)> setup;
  std::vector<std::string> expected;
  // Edit texts after the configuration: (control id, text).
  std::vector<std::pair<int, std::string>> textsAfter;
};

const std::vector<ConfigCase>& configurationCases();

}  // namespace measure::testing
