/*
 * Holds the toolbar's nine buttons behind one mutex and tells observers after each edit that
 * actually alters a button. Every setter goes through change(), which checks the position, edits
 * the slot under the lock, copies the observer list and calls each observer with the position once
 * the lock is released.
 */
#include "launcher/libreoffice/extension/toolbar_model.h"

#include <stdexcept>
#include <vector>

namespace office::extension {

namespace {
// Positions are 1-based, so slot index is always position - 1; 0 or 10 throws before any lock is
// taken.
void check(int position) {
  if (position < 1 || position > ToolbarModel::kButtons)
    throw std::out_of_range("toolbar button " + std::to_string(position) + " does not exist");
}
}  // namespace

ToolbarModel& ToolbarModel::instance() {
  static ToolbarModel model;
  return model;
}

ToolbarModel::ToolbarModel() {
  // Enum values are positions, so Start (7) lands in slot 6.
  for (int position : {Start, Pause, Stop}) buttons_[position - 1].enabled = false;
}

ToolbarButton ToolbarModel::button(int position) const {
  check(position);
  std::lock_guard lock(mutex_);
  return buttons_[position - 1];
}

template <typename F>
void ToolbarModel::change(int position, F&& edit) {
  check(position);
  std::vector<Observer> toCall;
  {
    std::lock_guard lock(mutex_);
    ToolbarButton& b = buttons_[position - 1];
    const ToolbarButton before = b;
    edit(b);
    // Setting a field to the value it already holds returns here, and no observer is called.
    if (b == before) return;
    // Observers are copied so the map is not walked after unlocking; an observer may then call
    // observe or unobserve.
    for (const auto& [id, observer] : observers_) toCall.push_back(observer);
  }
  // Outside the lock, so an observer can read the model.
  for (const Observer& observer : toCall) observer(position);
}

void ToolbarModel::setVisible(int position, bool visible) {
  change(position, [&](ToolbarButton& b) { b.visible = visible; });
}
void ToolbarModel::setEnabled(int position, bool enabled) {
  change(position, [&](ToolbarButton& b) { b.enabled = enabled; });
}
void ToolbarModel::setOnAction(int position, const std::string& macro) {
  change(position, [&](ToolbarButton& b) { b.onAction = macro; });
}
void ToolbarModel::setToolTip(int position, const std::string& text) {
  change(position, [&](ToolbarButton& b) { b.toolTip = text; });
}

int ToolbarModel::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only grow, so unobserve of an old id never removes a newer observer.
  const int id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

void ToolbarModel::unobserve(int id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

}  // namespace office::extension
