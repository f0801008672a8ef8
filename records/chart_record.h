#pragma once
// The logic of the Chart Record dialog, without widgets: the used slots, the record count of the
// chosen one, the drawing of all its readings or of a range (chart.h), and the read-out under the
// slider. The view paints drawing().points with a one-pixel pen in the pen colour (no
// antialiasing) over its snapshot and the marker box with a white pen and black fill.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "records/browse.h"
#include "records/chart.h"
#include "records/record_store.h"
#include "records/texts.h"

namespace records {

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// One Draw Chart on the plot. Drawings pile up on the plot picture until Clear, each in the pen
// colour it was drawn with.
struct PlottedCurve {
  Rgb color;
  std::vector<PixelPoint> points;
};

// The read-out under the chart: the record under the cursor, its time stamp and value.
struct ChartReadOut {
  std::string recordNumber;
  std::string stamp;
  std::string value;
  PixelRect marker;
};

class SlotReader;
// The drawing of readings first .. first + segments of a file with a summary whose rowids are
// its positions, into builder, without reading every reading.
Status chartFromSummary(SlotReader& reader, std::int64_t first, std::int64_t segments,
                        PlotSize plot, ChartBuilder& builder);

class ChartRecordModel {
 public:
  ChartRecordModel(FolderSource folder, common::Prompter& prompter, TextLookup texts = englishText,
                   PlotSize plot = PlotSize());

  // Called while a slot file's summary is built on its first opening (0 to 1).
  void setProgress(SummaryProgress progress) { progress_ = std::move(progress); }

  // Every showing starts here.
  void open();
  // An entry chosen in the list: its record count.
  void chooseEntry(int index);
  // The radio buttons: all readings, or those from .. to.
  void setDrawAll(bool all) { drawAll_ = all; }
  void setFromText(const std::string& text) { fromText_ = text; }
  void setToText(const std::string& text) { toText_ = text; }
  void setPenColor(Rgb color) { penColor_ = color; }
  // Draw Chart. Returns true when a new drawing was made.
  bool draw();
  // Clear: the plot shows its background only; the read-out stops.
  void clear();
  // The slider at position: the read-out of the reading under it, computed with the radio choice
  // and range texts in effect now. nullopt while no chart is drawn or the reading cannot be read.
  std::optional<ChartReadOut> readOut(std::int64_t position);

  // What the dialog shows.
  const std::vector<SlotEntry>& entries() const { return entries_; }
  // The list's edit field: 754 when slots are listed, 755 when none is.
  std::string listPlaceholder() const;
  bool drawEnabled() const { return chartSlot_ != 0; }
  const std::string& countText() const { return countText_; }
  bool drawAll() const { return drawAll_; }
  bool rangeEntriesEnabled() const { return !drawAll_; }
  Rgb penColor() const { return penColor_; }
  bool chartDrawn() const { return chartDrawn_; }
  // What the plot picture holds over its background.
  const std::vector<PlottedCurve>& curves() const { return curves_; }
  // The last drawing: its scale places the read-out marker.
  const ChartDrawing& drawing() const { return drawing_; }
  std::int64_t sliderMaximum() const { return sliderMaximum_; }
  const PlotSize& plot() const { return plot_; }

  // The readings of the last drawing, for the stability analysis beside the chart: the slot
  // file, the position of the first reading (0 is the first row) and their number. nullopt
  // while no chart is drawn.
  struct Selection {
    std::filesystem::path file;
    std::int64_t first = 0, count = 0;
  };
  std::optional<Selection> drawnSelection() const;

 private:
  bool enterFolder(const char* caption);
  void showError(const Status& status);
  void errorBox(const std::string& text);

  FolderSource folderSource_;
  common::Prompter& prompter_;
  TextLookup texts_;
  PlotSize plot_;
  std::optional<std::filesystem::path> folder_;
  std::vector<SlotEntry> entries_;
  int chartSlot_ = 0;
  std::string countText_;
  std::string fromText_, toText_;
  bool drawAll_ = true;
  Rgb penColor_{0, 255, 255};
  bool chartDrawn_ = false;
  ChartDrawing drawing_;
  std::vector<PlottedCurve> curves_;
  std::int64_t sliderMaximum_ = 0;
  std::optional<Selection> drawnSelection_;
  SummaryProgress progress_;
};

}  // namespace records
