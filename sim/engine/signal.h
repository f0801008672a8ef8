// The input signal the simulated counter measures, and the values each function reads from it.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

struct SignalModel {
  double frequencyHz[3] = {10.0e6, 5.0e6, 1.0e9};  // channels 1, 2 and the prescaled channel 3
  double amplitudeVpp = 1.0;                       // peak to peak, both channels
  double dcOffsetV = 0.0;                          // centre voltage
  double dutyCycle = 0.5;                          // high time / period, 0..1
  double phaseDeg = 90.0;                          // channel 2 lags channel 1 by this much
  double riseTimeS = 2.0e-9;
  double fallTimeS = 3.0e-9;
  double noiseRelative = 1.0e-9;  // standard deviation of frequency noise, relative
  double driftHzPerS = 0.0;       // linear frequency drift of channels 1 and 2
  double stepHz = 0.0;            // a square-wave step added to channels 1 and 2 ...
  double stepPeriodS = 0.0;       // ... every stepPeriodS seconds (0: no step)
  std::uint64_t seed = 1;
};

// Names used on the command line ("--ch1-freq") and on the control channel ("signal ch1-freq 5e6").
// Returns false for an unknown name or an invalid value.
bool setSignalParameter(SignalModel& model, std::string_view name, double value);

}  // namespace sim
