// Readable texts for VISA status values.
#pragma once

#include "visa.h"

namespace visa {
// The text for a status this library can return, or nullptr for an unknown value.
const char* statusText(ViStatus status);
}  // namespace visa
