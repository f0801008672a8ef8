#pragma once
// The logging add-in's toolbar as the logging library sets it: nine buttons (About, Connect,
// Files, Functions, Measure, Charts, START, PAUSE, STOP), each shown or hidden, enabled or
// disabled, with the macro name and tool tip the library binds to it. One model per office
// process: the library writes it through its command-bar host, the office toolbar of every Calc
// window observes it. Free of the office API so both sides (and tests) share it.

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace office::extension {

struct ToolbarButton {
  bool visible = true;
  bool enabled = true;
  std::string onAction;  // the add-in macro the library binds ("CTRAbout" ...)
  std::string toolTip;
  bool operator==(const ToolbarButton&) const = default;
};

class ToolbarModel {
 public:
  static constexpr int kButtons = 9;
  enum Position { About = 1, Connect, Files, Functions, Measure, Charts, Start, Pause, Stop };

  // The office process's toolbar.
  static ToolbarModel& instance();

  // Before the library first sets them: every button shown, the three timer buttons disabled
  // (no run can start before a counter is chosen).
  ToolbarModel();

  // Positions run from 1 to kButtons; others throw std::out_of_range.
  ToolbarButton button(int position) const;
  void setVisible(int position, bool visible);
  void setEnabled(int position, bool enabled);
  void setOnAction(int position, const std::string& macro);
  void setToolTip(int position, const std::string& text);

  // Called after every change that alters a button, on the changing thread, with the position;
  // an observer may read the model but must not change it.
  using Observer = std::function<void(int position)>;
  int observe(Observer observer);
  void unobserve(int id);

 private:
  template <typename F>
  void change(int position, F&& edit);
  mutable std::mutex mutex_;
  ToolbarButton buttons_[kButtons];
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;
};

}  // namespace office::extension
