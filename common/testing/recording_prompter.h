#pragma once
// Test fake of Prompter: records every message and answers from a queue (the default button
// once the queue is empty).

#include <deque>
#include <string>
#include <vector>

#include "common/prompter.h"

namespace common::testing {

class RecordingPrompter : public Prompter {
 public:
  struct Call {
    std::string text;
    std::string caption;
    Icon icon;
    Buttons buttons;
    int answer;
  };

  void queueAnswer(int answer) { answers_.push_back(answer); }

  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override {
    int answer = defaultButton(buttons);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    calls_.push_back(Call{text, caption, icon, buttons, answer});
    return answer;
  }

  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::deque<int> answers_;
  std::vector<Call> calls_;
};

}  // namespace common::testing
