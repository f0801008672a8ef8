#pragma once
// What the three record dialogs share: texts from the language table, the colour and file
// choosers behind an interface (so tests can answer them), the wait cursor, dragging by the
// dialog's surface, accessible names and the pictures of their icon buttons.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <filesystem>
#include <optional>

#include "controls/dialog_helpers.h"
#include "records/record_store.h"
#include "records/summary.h"
#include "records/texts.h"

class QWidget;

namespace records_dialogs {

// The language table's text for an id (704 -> key "704"), the English default otherwise.
records::TextLookup languageLookup();
QString languageText(int id, const char* english);

QColor toQColor(records::Rgb colour);
records::Rgb toRgb(const QColor& colour);

// The colour and Save As choosers.
class Choosers {
 public:
  virtual ~Choosers() = default;
  // The system colour chooser with no preset colour; nullopt when cancelled.
  virtual std::optional<records::Rgb> chooseColour(QWidget* parent) = 0;
  // A Save As dialog with the one filter "CSV Files(*.CSV)", no default extension and no
  // overwrite question; the chosen path as typed, nullopt when cancelled.
  virtual std::optional<std::filesystem::path> chooseCsvFile(QWidget* parent) = 0;
};

class QtChoosers : public Choosers {
 public:
  std::optional<records::Rgb> chooseColour(QWidget* parent) override;
  std::optional<std::filesystem::path> chooseCsvFile(QWidget* parent) override;
};

// The wait cursor for the lifetime of the object.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A progress dialog over `parent` while a slot file's summary is built on its first opening
// (records::SlotReader calls it); it shows once a build has started and closes at its end.
records::SummaryProgress summaryProgress(QWidget* parent);

// Moving a dialog by any free point of its surface, and accessible names from captions: the
// helpers every side dialog shares.
using controls::accessibleCaption;
using controls::SurfaceDrag;

// Icon pictures of the record dialogs, 32 x 32, in three states.
enum class Picture { Refresh, Delete, Csv, Draw, Clear, Colour };
controls::PictureButtonStatic* iconButton(QWidget* parent, int id, Picture picture,
                                          const char* tooltip);
// The Exit icon, 32 x 32.
controls::PictureButtonStatic* exitButton(QWidget* parent, int id);

}  // namespace records_dialogs
