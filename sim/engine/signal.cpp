#include "sim/engine/signal.h"

#include <cmath>
#include <string>

namespace sim {

bool setSignalParameter(SignalModel& model, std::string_view name, double value) {
  if (!std::isfinite(value)) return false;
  struct Entry {
    std::string_view name;
    double SignalModel::*field;
    double minimum;
    double maximum;
  };
  static const Entry kTable[] = {
      {"amplitude", &SignalModel::amplitudeVpp, 0.0, 100.0},
      {"dc-offset", &SignalModel::dcOffsetV, -100.0, 100.0},
      {"duty", &SignalModel::dutyCycle, 0.0, 1.0},
      {"phase", &SignalModel::phaseDeg, -360.0, 360.0},
      {"rise-time", &SignalModel::riseTimeS, 0.0, 1.0},
      {"fall-time", &SignalModel::fallTimeS, 0.0, 1.0},
      {"noise", &SignalModel::noiseRelative, 0.0, 1.0},
      {"drift", &SignalModel::driftHzPerS, -1e12, 1e12},
      {"step", &SignalModel::stepHz, -1e12, 1e12},
      {"step-period", &SignalModel::stepPeriodS, 0.0, 1e6},
  };
  for (const Entry& e : kTable) {
    if (e.name == name) {
      if (value < e.minimum || value > e.maximum) return false;
      model.*e.field = value;
      return true;
    }
  }
  static const std::string_view kChannels[] = {"ch1-freq", "ch2-freq", "ch3-freq"};
  for (int ch = 0; ch < 3; ++ch) {
    if (kChannels[ch] == name) {
      if (value < 0 || value > 1e11) return false;
      model.frequencyHz[ch] = value;
      return true;
    }
  }
  if (name == "seed") {
    if (value < 0) return false;
    model.seed = static_cast<std::uint64_t>(value);
    return true;
  }
  return false;
}

}  // namespace sim
