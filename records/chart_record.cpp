/*
 * Draws a slot's readings for Chart Record. Normally every reading passes through a RowCursor into
 * a ChartBuilder. For large selections it works from the slot summary instead: every pixel column
 * but the last is fed from block extremes, and the last column is rebuilt from a few targeted
 * reads, giving the points finish() would give anyway. ChartRecordModel holds the dialog state:
 * open() lists the slots and resets all inputs, chooseEntry() sets the slot and its count text,
 * draw() builds a polyline and appends it to the curves, and readOut() reads one reading back with
 * a marker box. draw() relies on the slot and count text set by chooseEntry(), and readOut()
 * answers only after a successful draw().
 */
#include "records/chart_record.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "common/c_number.h"
#include "records/day_number.h"
#include "records/number_text.h"
#include "records/slot_reader.h"

namespace records {

using common::Prompter;

namespace {

// Below this many readings per pixel column, reading them all is as quick as the summary.
constexpr std::int64_t kSummaryColumnReadings = 64;

// Drawing index d is slot position first + d. If a read fails partway, the builder has already
// taken the readings before it, and that failure is returned.
Status feedReadings(SlotReader& reader, std::int64_t first, std::int64_t from, std::int64_t to,
                    ChartBuilder& builder) {
  RowCursor cursor;
  Status status = reader.openRows(first + from, to - from + 1, cursor, true);
  if (!status) return status;
  while (cursor.next()) builder.add(cursor.row().value);
  return cursor.status();
}

// The first reading from..to (drawing indices) on pixel row `row`, which `to` is on.
Status firstOnRow(SlotReader& reader, std::int64_t first, std::int64_t from, std::int64_t to,
                  int row, const std::function<int(double)>& rowOf,
                  std::pair<std::int64_t, double>& out) {
  // Dereferences the summary without a check, so callers must only get here when the reader has
  // one, as draw() ensures. Block numbers are positions shifted right by the finest level's shift:
  // with shift 10, positions 2048..3071 are block 2.
  SlotSummary& summary = *reader.summary();
  const int shift = summary.meta().layout.shifts.front();
  std::vector<BlockSummary> blocks;
  Status status = summary.blocks(0, (first + from) >> shift, (first + to) >> shift, blocks);
  if (!status) return status;
  // Blocks holding NULLs are always scanned, because a NULL draws as 0 and the block's value
  // extremes need not cover that.
  for (const BlockSummary& b : blocks) {
    // Rows fall as values rise: a block holds readings on the row only between its extremes'.
    if (b.nulls == 0 && (b.values == 0 || rowOf(b.maximum) > row || rowOf(b.minimum) < row)) {
      continue;
    }
    // Clips the block to from..to in drawing indices. With shift 10, first 0 and from 1500, block
    // 1 gives lo = max(1500, 1024) = 1500 and hi = min(to, 2047).
    const std::int64_t lo = std::max(from, (b.block << shift) - first);
    const std::int64_t hi = std::min(to, ((b.block + 1) << shift) - 1 - first);
    RowCursor cursor;
    if (status = reader.openRows(first + lo, hi - lo + 1, cursor, true); !status) return status;
    for (std::int64_t i = lo; cursor.next(); ++i) {
      if (rowOf(cursor.row().value) == row) {
        out = {i, cursor.row().value};
        return {};
      }
    }
    if (!cursor.status()) return cursor.status();
  }
  // Reached only when no reading up to `to` lies on the row, although `to` itself should.
  return Status::failure("the summary does not match the readings");
}

// The last pixel column (readings a..last) reduced as ChartBuilder::finish reduces it, from the
// few readings it keeps: the first, the last before the end off the end's row (k), the first
// readings on the top and the bottom row up to k, and the end.
Status lastColumnFromSummary(SlotReader& reader, std::int64_t first, std::int64_t a,
                             std::int64_t last, PlotSize plot, ChartBuilder& builder) {
  SlotSummary& summary = *reader.summary();
  BlockSummary all;
  Status status;
  // Extremes are asked for only when the column spans at least two finest blocks. Otherwise `all`
  // keeps no values and the column is read in full.
  if (last - a + 1 >= 2 * (std::int64_t{1} << summary.meta().layout.shifts.front())) {
    status = summary.extremes(first + a + 1, first + last + 1, all);
    if (!status) return status;
  }
  if (all.values == 0 || all.nulls > 0) return feedReadings(reader, first, a, last, builder);
  // Rows are computed with the scale finish() will end with, so this reduction picks the same
  // readings finish() would.
  const ChartScale scale = builder.scaleWith(all.minimum, all.maximum);
  const std::function<int(double)> rowOf = [&](double v) { return scale.row(v, plot); };
  double firstValue = 0, endValue = 0;
  if (status = reader.valueAt(first + a, firstValue); !status) return status;
  if (status = reader.valueAt(first + last, endValue); !status) return status;
  const int endRow = rowOf(endValue);

  // k starts at a and means no reading in a+1..last-1 lies off the end row. The search walks back
  // in chunks of 1024 and stops at the first chunk where k moves. For a = 3000 and last = 5000,
  // the first chunk is 3976..4999.
  std::pair<std::int64_t, double> k{a, firstValue};
  for (std::int64_t hi = last - 1; hi > a && k.first == a; hi -= 1024) {
    const std::int64_t lo = std::max(a + 1, hi - 1023);
    std::vector<double> values;
    RowCursor cursor;
    if (status = reader.openRows(first + lo, hi - lo + 1, cursor, true); !status) return status;
    while (cursor.next()) values.push_back(cursor.row().value);
    if (!cursor.status()) return cursor.status();
    for (std::size_t j = values.size(); j-- > 0;) {
      if (rowOf(values[j]) != endRow) {
        k = {lo + static_cast<std::int64_t>(j), values[j]};
        break;
      }
    }
  }
  // Mirrors finish()'s keep list: first, earlier of top and bottom, later of them, k, end.
  std::vector<std::pair<std::int64_t, double>> kept{{a, firstValue}};
  if (k.first > a) {
    BlockSummary upToK;
    if (status = summary.extremes(first + a + 1, first + k.first + 1, upToK); !status) {
      return status;
    }
    std::pair<std::int64_t, double> top, bottom;
    // The top row is the row of the maximum value, but finish() keeps the first reading on that
    // row. That can be an earlier reading with a smaller value, so this searches a..maximumAt for
    // it. The bottom row is handled the same way with the minimum.
    status =
        firstOnRow(reader, first, a, upToK.maximumAt - 1 - first, rowOf(upToK.maximum), rowOf, top);
    if (status) {
      status = firstOnRow(reader, first, a, upToK.minimumAt - 1 - first, rowOf(upToK.minimum),
                          rowOf, bottom);
    }
    if (!status) return status;
    // Only strictly increasing indices are added, so a top or bottom that coincides with a or with
    // each other is kept once.
    for (const auto& p : {std::min(top, bottom), std::max(top, bottom), k}) {
      if (p.first > kept.back().first) kept.push_back(p);
    }
  }
  if (last > kept.back().first) kept.emplace_back(last, endValue);
  builder.addLastColumn(kept, all.minimum, all.maximum);
  return {};
}

}  // namespace

// Every pixel column but the last from the extremes of the summary's blocks under it (rows at
// the column's edges are read only where they could change them), the last column reading by
// reading, as it is reduced on its pixel rows. The same points as reading every reading.
Status chartFromSummary(SlotReader& reader, std::int64_t first, std::int64_t segments,
                        PlotSize plot, ChartBuilder& builder) {
  SlotSummary& summary = *reader.summary();
  // Columns 0..lastColumn-1 come from extremes; the last column is finished separately, because
  // finish() reduces it differently.
  const int lastColumn = chartColumn(segments, segments, plot);
  const std::int64_t finestBlock = std::int64_t{1} << summary.meta().layout.shifts.front();
  std::pair<std::int64_t, double> nextFirst{-1, 0.0};
  for (int c = 0; c < lastColumn; ++c) {
    const std::int64_t a = firstOfColumn(c, segments, plot);
    const std::int64_t b = firstOfColumn(c + 1, segments, plot) - 1;
    // An empty column, which happens when there are fewer readings than pixel columns.
    if (b < a) continue;
    BlockSummary extremes;
    Status status;
    if (b - a + 1 >= 2 * finestBlock) {
      // Rowid of position p is p + 1.
      status = summary.extremes(first + a + 1, first + b + 1, extremes);
      if (!status) return status;
    }
    if (extremes.values == 0 || extremes.nulls > 0) {
      // Few readings, or some without a value (drawn as 0): read them.
      if (status = feedReadings(reader, first, a, b, builder); !status) return status;
      continue;
    }
    ColumnExtremes column;
    column.first = a;
    column.last = b;
    // Row id r is drawing index r - 1 - first.
    column.low = extremes.minimumAt - 1 - first;
    column.high = extremes.maximumAt - 1 - first;
    column.lowValue = extremes.minimum;
    column.highValue = extremes.maximum;
    // The first reading was read with the last one of the column before, when that one was
    // drawn from its extremes too.
    if (c > 0 && nextFirst.first == a) {
      column.firstValue = nextFirst.second;
    } else if (status = reader.valueAt(first + a, column.firstValue); !status) {
      return status;
    }
    double pair[2] = {0, 0};
    // Reads b and b + 1. b + 1 always exists, since even the last of these columns is followed by
    // the last column, which ends at segments.
    if (status = reader.valuesAt(first + b, 2, pair); !status) return status;
    column.lastValue = pair[0];
    nextFirst = {b + 1, pair[1]};
    builder.addColumn(column);
  }
  return lastColumnFromSummary(reader, first, firstOfColumn(lastColumn, segments, plot), segments,
                               plot, builder);
}

ChartRecordModel::ChartRecordModel(FolderSource folder, Prompter& prompter, TextLookup texts,
                                   PlotSize plot)
    : folderSource_(std::move(folder)),
      prompter_(prompter),
      texts_(std::move(texts)),
      plot_(plot) {}

void ChartRecordModel::open() {
  // The folder is looked up again on every open, and all drawing state is reset; the pen starts as
  // RGB 0, 255, 255.
  folder_ = folderSource_ ? folderSource_() : std::nullopt;
  entries_.clear();
  if (!folder_) {
    prompter_.message(text::kFolderNotFound, text::kChartOpenFolderCaption, Prompter::Icon::None,
                      Prompter::Buttons::Ok);
  } else {
    std::vector<std::string> problems;
    entries_ = chartRecordEntries(SlotFolder(*folder_), &problems);
    for (const std::string& problem : problems) showError(Status::failure(problem));
  }
  drawAll_ = true;
  fromText_.clear();
  toText_.clear();
  countText_.clear();
  penColor_ = Rgb{0, 255, 255};
  chartDrawn_ = false;
  chartSlot_ = 0;
  drawing_ = ChartDrawing();
  curves_.clear();
  sliderMaximum_ = 0;
}

std::string ChartRecordModel::listPlaceholder() const {
  return entries_.empty() ? text::kChartNoDatabase(texts_) : text::kChartSelect(texts_);
}

bool ChartRecordModel::enterFolder(const char* caption) {
  std::error_code ec;
  // Succeeds only while the folder still exists as a directory. Otherwise it shows a message under
  // the caller's caption.
  if (folder_ && std::filesystem::is_directory(*folder_, ec)) return true;
  prompter_.message(text::kFolderNotFound, caption, Prompter::Icon::None, Prompter::Buttons::Ok);
  return false;
}

void ChartRecordModel::showError(const Status& status) {
  prompter_.message(status.message(), text::kTitle, Prompter::Icon::Error, Prompter::Buttons::Ok);
}

void ChartRecordModel::errorBox(const std::string& message) {
  prompter_.message(message, text::kChartErrorCaption, Prompter::Icon::Error,
                    Prompter::Buttons::Ok);
}

void ChartRecordModel::chooseEntry(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  if (!enterFolder(text::kChartFolderCaption)) return;
  // The count text changes only when the slot is valid and its file exists; otherwise it keeps its
  // earlier value.
  chartSlot_ = slotOfEntry(entries_[static_cast<std::size_t>(index)].text);
  SlotFolder slots(*folder_);
  if (validSlot(chartSlot_) && slots.slotExists(chartSlot_)) {
    SlotReader reader;
    std::int64_t count = 0;
    Status status = reader.open(slots.slotPath(chartSlot_), progress_);
    if (status) status = reader.valueCount(count);
    if (!status) return showError(status);
    countText_ = std::to_string(count);
  }
}

bool ChartRecordModel::draw() {
  // The count comes from the count text through C atoi, not from the slot.
  const std::int64_t count = common::atoi(countText_);
  if (!enterFolder(text::kChartFolderCaption)) return false;
  chartDrawn_ = false;

  std::int64_t first = 0, segments = 0;
  if (drawAll_) {
    if (count <= 0) return false;
    segments = count - 1;
  } else {
    std::int64_t a = common::atoi(fromText_), b = common::atoi(toText_);
    // Equal limits would give a single reading and no segment. Either order of limits is accepted:
    // from 5 to 2 gives first 1, segments 3, and four readings.
    if (a < 1 || b < 1 || a == b) {
      errorBox(text::kInputError(texts_));
      return false;
    }
    if (a > count || b > count) {
      errorBox(text::kOutOfRange(texts_));
      return false;
    }
    if (b < a) std::swap(a, b);
    first = a - 1;
    segments = b - a;
  }

  SlotReader reader;
  RowCursor cursor;
  Status status = validSlot(chartSlot_)
                      ? reader.open(SlotFolder(*folder_).slotPath(chartSlot_), progress_)
                      : Status::failure("no slot chosen");
  if (status) status = reader.openRows(first, segments + 1, cursor, true);
  if (!status) {
    showError(status);
    return false;
  }
  sliderMaximum_ = segments;
  ChartBuilder builder(segments, plot_);
  bool positions = false;
  if (status) status = reader.rowidIsPosition(positions);
  // The summary path needs row ids equal to positions, as chartFromSummary assumes. It is used
  // only above 64 readings per column: for a width of 584, more than 37,376 readings.
  if (status && positions && reader.summary() &&
      segments + 1 > kSummaryColumnReadings * std::int64_t{plot_.width}) {
    // Releases the full-range cursor, which the summary path does not use.
    cursor = RowCursor();
    status = chartFromSummary(reader, first, segments, plot_, builder);
  } else {
    while (cursor.next()) builder.add(cursor.row().value);
    status = cursor.status();
  }
  if (!status) {
    showError(status);
    return false;
  }
  drawing_ = builder.finish();
  // Curves accumulate across draws until clear() or open().
  curves_.push_back(PlottedCurve{penColor_, drawing_.points});
  chartDrawn_ = true;
  drawnSelection_ = Selection{SlotFolder(*folder_).slotPath(chartSlot_), first, segments + 1};
  return true;
}

std::optional<ChartRecordModel::Selection> ChartRecordModel::drawnSelection() const {
  if (!chartDrawn_) return std::nullopt;
  return drawnSelection_;
}

void ChartRecordModel::clear() {
  curves_.clear();
  chartDrawn_ = false;
}

std::optional<ChartReadOut> ChartRecordModel::readOut(std::int64_t position) {
  if (!chartDrawn_ || !folder_ || !validSlot(chartSlot_)) return std::nullopt;
  // position is the slider index within the drawn range. For from 10 to 4, position 2 gives base
  // 3, reading 6 and record number "6". The limits are read again from the texts when this runs.
  std::int64_t base = 0, reading = position + 1;
  if (!drawAll_) {
    std::int64_t low = std::min<std::int64_t>(common::atoi(fromText_), common::atoi(toText_));
    base = low - 1;
    reading = low + position;
  }
  SlotReader reader;
  std::int64_t rows = 0;
  std::optional<double> stamp;
  Status status = reader.open(SlotFolder(*folder_).slotPath(chartSlot_), progress_);
  if (status) status = reader.rowCount(rows);
  if (status) status = reader.startStamp(stamp);
  // Every reading row joined with the stamp: without a stamp or a row there is nothing to show.
  if (!status || !stamp || rows == 0) return std::nullopt;
  // The reading is clamped to the rows that exist, so a position past the end shows the last row.
  reading = std::clamp<std::int64_t>(reading, 1, rows);
  RowCursor cursor;
  if (!reader.openRows(reading - 1, 1, cursor, true) || !cursor.next()) return std::nullopt;
  const double value = cursor.row().value;

  ChartReadOut out;
  out.recordNumber = std::to_string(position + base + 1);
  out.value = fixedText(value, 15);
  out.stamp = stampText(*stamp);
  // A box a hundredth of the plot wide, centred on the reading's column and plotted height.
  const std::int64_t segments = sliderMaximum_;
  // The centre is the unrounded column position * W / S. With W = 584 the box is lround(5.84) = 6
  // pixels, with left at centre - 3 and top at row - 3.
  const double centre =
      segments == 0 ? 0.0
                    : static_cast<double>(position) * plot_.width / static_cast<double>(segments);
  const int size = std::max(1, static_cast<int>(std::lround(plot_.width / 100.0)));
  out.marker.left = static_cast<int>(std::lround(centre - size / 2.0));
  out.marker.top = drawing_.scale.row(value, plot_) - size / 2;
  out.marker.width = size;
  out.marker.height = size;
  return out;
}

}  // namespace records
