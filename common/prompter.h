#pragma once
// The one way logic asks the user something: a message box with an icon and a set of buttons.
// The Qt front end implements it with QMessageBox; tests use RecordingPrompter.

#include <string>

namespace common {

class Prompter {
 public:
  enum class Icon { None, Error, Warning, Information, Question };
  enum class Buttons { Ok, YesNo, YesNoDefaultNo, OkCancel };

  // Button results; the values are the classic message-box ones so ported comparisons read
  // naturally.
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  static constexpr int kYes = 6;
  static constexpr int kNo = 7;

  virtual ~Prompter() = default;

  // Shows text under caption and returns the button pressed (one of the k* values).
  virtual int message(const std::string& text, const std::string& caption, Icon icon,
                      Buttons buttons) = 0;
};

// The button a user gets by pressing Enter.
constexpr int defaultButton(Prompter::Buttons buttons) {
  switch (buttons) {
    case Prompter::Buttons::YesNo:
      return Prompter::kYes;
    case Prompter::Buttons::YesNoDefaultNo:
      return Prompter::kNo;
    case Prompter::Buttons::Ok:
    case Prompter::Buttons::OkCancel:
      break;
  }
  return Prompter::kOk;
}

}  // namespace common
