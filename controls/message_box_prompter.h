#pragma once
// The program's message boxes: the prompter interface shown with QMessageBox, parented to a
// window so the box stays on top of it.

#include <QPointer>
#include <QWidget>

#include "common/prompter.h"

namespace controls {

class MessageBoxPrompter : public common::Prompter {
 public:
  explicit MessageBoxPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace controls
