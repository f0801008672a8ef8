#include "measure/measurement.h"

namespace measure {

TextRef functionLabel(MeasurementFunction f) {
  switch (f) {
    case MeasurementFunction::Freq:
      return {581, "Freq"};
    case MeasurementFunction::Ratio:
      return {582, "Ratio"};
    case MeasurementFunction::Period:
      return {583, "Period"};
    case MeasurementFunction::Edge:
      return {584, "Edge"};
    case MeasurementFunction::Width:
      return {585, "Width"};
    case MeasurementFunction::Intval:
      return {586, "Intval"};
    case MeasurementFunction::Volt:
      return {589, "Volt"};
    case MeasurementFunction::Phase:
      return {594, "Phase 1to2"};
    case MeasurementFunction::DutyCycle:
      return {595, "Duty Cycle"};
    case MeasurementFunction::Total:
      return {596, "Total CH1"};
    case MeasurementFunction::None:
      break;
  }
  return {};
}

std::string MeasurementLabel(MeasurementFunction f, const TextLookup& text) {
  TextRef label = functionLabel(f);
  std::string name = label.id == 0 ? std::string() : text(label.id, label.english);
  return name + " " + text(806, "Measurement");
}

std::vector<std::string> limitUnitNames(MeasurementFunction f) {
  switch (f) {
    case MeasurementFunction::Ratio:
    case MeasurementFunction::DutyCycle:
      return {"u", "m", "1", "K", "M"};
    case MeasurementFunction::Period:
    case MeasurementFunction::Edge:
    case MeasurementFunction::Width:
    case MeasurementFunction::Intval:
      return {"pSec", "nSec", "uSec", "mSec", "Sec"};
    case MeasurementFunction::Phase:
      return {"uDeg", "mDeg", "Deg", "KDeg", "MDeg"};
    default:
      return {"uHz", "mHz", "Hz", "KHz", "MHz"};
  }
}

}  // namespace measure
