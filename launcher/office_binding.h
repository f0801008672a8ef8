#pragma once
// The binding the program uses: LibreOffice over UNO when the build found its SDK, otherwise a
// binding whose hosts cannot be created (the launcher then reports the failure as usual).

#include <memory>

#include "launcher/host_binding.h"

namespace launcher {

std::unique_ptr<HostBinding> makeOfficeBinding();

}  // namespace launcher
