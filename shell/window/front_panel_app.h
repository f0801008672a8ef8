#pragma once
// The application object: binds the language file, runs the main window modally and ends the
// program when it closes. Two options serve unattended demonstrations:
//   --auto-run            press Run as soon as the window is up
//   --quit-after SECONDS  close the window after that many seconds (closing returns the
//                         instruments to local control as a user's close does)

#include <optional>

namespace shell::window {

struct FrontPanelOptions {
  bool autoRun = false;
  std::optional<double> quitAfterSeconds;
};

class CFrontPanelApp {
 public:
  // Reads the options before the application object exists, so that --help, --version and a
  // usage error are answered without a display: then `exitStatus` receives the program's exit
  // status and nullopt is returned. Qt's own options (-platform, -geometry ...) are left to Qt.
  static std::optional<FrontPanelOptions> parseOptions(int argc, const char* const* argv,
                                                       int& exitStatus);

  // Start-up steps: the language file is bound to the process-wide table, the main window is
  // built (searching the instruments) and run modally; returns the program's exit code.
  int run(const FrontPanelOptions& options);
};

}  // namespace shell::window
