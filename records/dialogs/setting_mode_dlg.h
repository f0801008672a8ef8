#pragma once
// The Setting Mode dialog: the trend graph's colour, whether the next runs save their readings and
// into which slot. It renders a SettingModeModel that edits the main window's RecordSettings.
//
// The main window creates it once and shows it for the menu command and for the run start:
//   records_dialogs::CSettingModeDlg settingMode(recordSettings, prompter,
//                                                records::currentDirectoryRule(), this);
//   settingMode.exec();  // then rebuild the trend pen from recordSettings.drawColor

#include <QDialog>

#include "common/prompter.h"
#include "records/dialogs/dialog_support.h"
#include "records/setting_mode.h"

class QCheckBox;
class QComboBox;

namespace controls {
class ColourStatic;
class PictureButtonStatic;
}  // namespace controls

namespace records_dialogs {

class CSettingModeDlg : public QDialog {
  Q_OBJECT

 public:
  // `choosers` may be null (the Qt colour chooser); when given it must outlive the dialog.
  CSettingModeDlg(records::RecordSettings& settings, common::Prompter& prompter,
                  records::FolderSource folder = records::currentDirectoryRule(),
                  QWidget* parent = nullptr, Choosers* choosers = nullptr);

  // Every showing runs the opening sequence first.
  int exec() override;
  void open() override;
  // Leaving in any way (confirm, Escape, close box) takes the Save state over.
  void done(int result) override;

  const records::SettingModeModel& model() const { return model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void opening();
  void confirm();
  void showModel();

  records::SettingModeModel model_;
  QtChoosers qtChoosers_;
  Choosers& choosers_;
  SurfaceDrag drag_;
  bool closed_ = true;

  controls::ColourStatic* swatch_ = nullptr;  // the trend graph's pen colour
  QCheckBox* save_ = nullptr;                 // whether the next runs save their readings
  QComboBox* slots_ = nullptr;                // the slot they save into
  controls::PictureButtonStatic* colourIcon_ = nullptr;
  controls::PictureButtonStatic* exitIcon_ = nullptr;
};

}  // namespace records_dialogs
