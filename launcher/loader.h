#pragma once
// What `model6284-load FILE` does before its window shows: pick the host from the file's
// extension, open the file in it, prepare the template's toolbar or install the add-in, and make
// the host visible. Free of any window so tests drive it with a recording binding and prompter.

#include <optional>
#include <string>

#include "common/prompter.h"
#include "launcher/host_binding.h"

namespace launcher {

inline constexpr const char* kToolbarName = "Tevra 6284 Tevra-Link";
inline constexpr const char* kTitle = "Start Model 6284 Toolbar";
inline constexpr const char* kWrongFileMessage = "Open File Use *.dot *.xla";
inline constexpr int kShowMilliseconds = 1500;

// The window's geometry, in twips.
struct TwipRect {
  int left, top, width, height;
};
inline constexpr TwipRect kWindowTwips{2970, 2670, 4680, 870};
inline constexpr TwipRect kLabelTwips{240, 120, 4215, 495};

struct LoadResult {
  enum class Outcome {
    WrongFile,  // neither "*.dot" nor "*.xla": the program ends at once
    Opened,     // the host shows the file
    Failed,     // the error message was shown; the window still shows
  };
  Outcome outcome = Outcome::WrongFile;
  std::string label;  // the window label's caption after loading ("" when it was not set)
};

// Case-sensitive whole-text wildcard match where '*' stands for any run of characters and '?'
// for one character, as the launcher's extension tests need.
bool likePattern(const std::string& text, const std::string& pattern);

// The command line as one text: the arguments joined by single spaces, so a path with spaces
// given without quotes still arrives whole.
std::string commandLineText(int argc, const char* const* argv);

// The program's own options come first: --help, --version, and with `toolkit` Qt's options
// (-platform NAME ...). The first other word starts the path, and every word after it belongs to
// it; "--" before a path that starts with "-". Returns the path as one text (its words joined as
// commandLineText does), or nullopt after answering --help, --version or a usage error, with the
// program's exit status in `exitStatus`.
std::optional<std::string> parseCommandLine(int argc, const char* const* argv, bool toolkit,
                                            int& exitStatus);

LoadResult load(const std::string& commandLine, HostBinding& binding, common::Prompter& prompter);

}  // namespace launcher
