#pragma once
// A drop-down list that screen readers know by its name. Qt's own accessible combo box answers
// the current entry as its name, so a row of lists would be heard as "Auto", "50", "100 ms"; this
// one answers its accessible name (the caption it stands beside) and gives the entry as its value.

#include <QComboBox>

namespace controls {

class NamedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit NamedComboBox(QWidget* parent = nullptr);
};

}  // namespace controls
