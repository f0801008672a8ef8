/*
 * Renders the session's state into the window's widgets and reads the run options back out of
 * them, called by the session through its view interface. attach must come first, because most
 * methods read session_. Texts, list entries and edit contents are rewritten only when they differ
 * from what is shown, and model-driven writes are made with the widget's signals blocked. The busy
 * state nests through a counter over the application's override cursor.
 */
#include "shell/window/panel_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>

#include "controls/fitted_text.h"
#include "controls/font_static.h"
#include "controls/frame_group_box.h"
#include "controls/icon_toggle_button.h"
#include "measure/control_ids.h"
#include "records/dialogs/setting_mode_dlg.h"
#include "shell/window/front_panel_layout.h"
#include "shell/window/trend_graph.h"

namespace shell::window {
namespace {

using measure::ControlKind;
namespace mid = measure::ids;

// Skips setText when the label already shows the text, so repeated renders leave an unchanged
// label alone.
void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

PanelView::PanelView(PanelWidgets& widgets, QWidget& window, common::Prompter& prompter,
                     common::TextLookup lookup)
    : w_(widgets), window_(window), prompter_(prompter), lookup_(std::move(lookup)) {}

// w_.controls also holds the window's own widgets, which the panel model does not know; hasControl
// filters them out, so only model controls are rendered.
void PanelView::panelChanged() {
  for (const auto& [id, widget] : w_.controls) {
    if (session_->panel().hasControl(id)) renderControl(id);
  }
}

void PanelView::renderControl(int id) {
  QWidget* w = w_.controls.at(id);
  const measure::PanelModel& m = session_->panel();
  bool inInputs = id == mid::kInputGroup || insideInputGroup(id);
  // Controls in the channel-input group, and the group itself, need both their own enable and the
  // panel's overall enable.
  w->setEnabled(m.enabled(id) && (!inInputs || m.panelEnabled()));
  measure::TextRef caption = m.caption(id);
  QString captionText = QString::fromStdString(lookup(caption.id, caption.english));

  switch (m.kind(id)) {
    case ControlKind::Button: {
      auto* b = static_cast<controls::IconToggleButton*>(w);
      // Blocking signals keeps this model-driven update from emitting the button's change signals.
      const QSignalBlocker block(b);
      // Picture buttons from the side-button table keep no caption; every other button shows the
      // translated caption.
      if (findSideButton(id) == nullptr && b->text() != captionText) b->setText(captionText);
      b->SetCheck(m.checked(id));
      break;
    }
    case ControlKind::Label:
      // The measurement label's text comes from showLabel, not from the model caption.
      if (id != mid::kMeasurementLabel) setTextIfChanged(static_cast<QLabel*>(w), captionText);
      break;
    case ControlKind::Check: {
      auto* c = static_cast<QCheckBox*>(w);
      const QSignalBlocker block(c);
      if (c->text() != captionText) c->setText(captionText);
      c->setChecked(m.checked(id));
      break;
    }
    case ControlKind::List: {
      auto* c = static_cast<QComboBox*>(w);
      const QSignalBlocker block(c);
      QStringList entries;
      for (const measure::TextRef& e : m.entries(id)) {
        entries << QString::fromStdString(lookup(e.id, e.english));
      }
      QStringList shown;
      for (int i = 0; i < c->count(); ++i) shown << c->itemText(i);
      // The items are rebuilt only when the translated entries differ; clear() drops the
      // selection, which is set again just below.
      if (shown != entries) {
        c->clear();
        c->addItems(entries);
      }
      int selection = m.selection(id);
      // A selection outside the items, such as -1 or 3 with three entries, shows no current item.
      c->setCurrentIndex(selection >= 0 && selection < c->count() ? selection : -1);
      break;
    }
    case ControlKind::Edit: {
      auto* e = static_cast<QLineEdit*>(w);
      QString text = QString::fromStdString(m.text(id));
      // An edit whose text already matches is left untouched, so the cursor and selection of a
      // user who is typing are not reset.
      if (e->text() != text) {
        const QSignalBlocker block(e);
        e->setText(text);
      }
      break;
    }
    case ControlKind::Group:
      static_cast<controls::FrameGroupBox*>(w)->setTitle(captionText);
      break;
  }
  w->setVisible(m.visible(id));
}

void PanelView::deviceListChanged() {
  const instrument_link::DeviceListView& view = session_->discovery().list;
  const QSignalBlocker block(w_.deviceList);
  QStringList lines;
  for (const std::string& line : view.lines) lines << QString::fromStdString(line);
  QStringList shown;
  for (int i = 0; i < w_.deviceList->count(); ++i) shown << w_.deviceList->item(i)->text();
  if (shown != lines) {
    w_.deviceList->clear();
    w_.deviceList->addItems(lines);
  }
  w_.deviceList->setCurrentRow(view.currentRow);
  // Disabled during a run even when discovery allows selection.
  w_.deviceList->setEnabled(view.enabled && !session_->running());
}

frontpanel::RunRequest PanelView::runRequest() const {
  frontpanel::RunRequest request;
  request.readSpeedText = w_.readSpeed->currentText().toStdString();
  request.stopTimeEnabled = w_.stopTimeCheck->isChecked();
  QDateTime stop = w_.stopTime->dateTime();
  std::tm tm{};
  // QDate counts months from 1 and std::tm from 0, and tm counts years from 1900; so month 3
  // becomes tm_mon 2. tm_isdst = -1 leaves daylight saving to be worked out when the time is
  // converted.
  tm.tm_year = stop.date().year() - 1900;
  tm.tm_mon = stop.date().month() - 1;
  tm.tm_mday = stop.date().day();
  tm.tm_hour = stop.time().hour();
  tm.tm_min = stop.time().minute();
  tm.tm_sec = stop.time().second();
  tm.tm_isdst = -1;
  request.stopTime = tm;
  request.stopCountEnabled = w_.stopCountCheck->isChecked();
  request.stopCountText = w_.stopCount->text().toStdString();
  return request;
}

void PanelView::stopCountRefused() {
  // Focuses and selects the refused N count, so the user can type a new one directly.
  w_.stopCount->setFocus(Qt::OtherFocusReason);
  w_.stopCount->selectAll();
}

// ---- the view of the session --------------------------------------------------------------

void PanelView::setBusy(bool busy) {
  // Override cursors stack. true, true, false leaves the wait cursor on, and a false with nothing
  // pushed does nothing.
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

// ---- RunView ----------------------------------------------------------------------------------

void PanelView::setDeviceListEnabled(bool enabled) {
  // The list is enabled only when the caller allows it and discovery's own list is enabled.
  w_.deviceList->setEnabled(enabled && session_->discovery().list.enabled);
}

void PanelView::setMenuForRun(bool running) {
  for (const auto& [id, action] : w_.actions) {
    // While running, Run Stop is the only enabled menu action; when stopped, it is the only
    // disabled one.
    action->setEnabled(id == command::kRunStop ? running : !running);
  }
  w_.systemMenu->setEnabled(!running);
}

void PanelView::eraseTrend() {
  w_.graph->erase();
}

void PanelView::showLabel(const std::string& text) {
  w_.measurementLabel->setText(QString::fromStdString(text));
}

void PanelView::showCurrent(const std::string& text) {
  w_.current->setText(QString::fromStdString(text));
}

void PanelView::showMaximum(const std::string& text) {
  w_.maximum->setText(QString::fromStdString(text));
}

void PanelView::showMinimum(const std::string& text) {
  w_.minimum->setText(QString::fromStdString(text));
}

void PanelView::showCount(const std::string& text) {
  w_.count->setText(QString::fromStdString(text));
}

void PanelView::showElapsed(const std::string& text) {
  w_.elapsed->setText(QString::fromStdString(text));
}

void PanelView::showStdev(const std::string& text) {
  // The widest deviations (a Phase deviation in kilodegrees) are drawn condensed, never cut.
  controls::setTextCondensedToFit(*w_.stdev, QString::fromStdString(text));
}

void PanelView::drawTrend(const acquire::TrendBuffer& buffer) {
  w_.graph->draw(buffer);
}

void PanelView::processPendingEvents() {
  // Lets the window repaint and take input while the session runs a long loop.
  QCoreApplication::processEvents();
}

// ---- SettingModeHost --------------------------------------------------------------------------

void PanelView::showSettingMode() {
  // From the menu, and from the record store when a used slot may not be overwritten.
  records_dialogs::CSettingModeDlg dialog(session_->recordSettings(), prompter_,
                                          records::currentDirectoryRule(), &window_);
  // A modal dialog that edits the settings in place; afterwards the graph's pen is set from
  // drawColor, which the dialog may have changed.
  dialog.exec();
  const records::Rgb& pen = session_->recordSettings().drawColor;
  w_.graph->setPenColour(QColor(pen.red, pen.green, pen.blue));
}

}  // namespace shell::window
