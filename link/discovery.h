// Finding the counters on GPIB, USB-TMC and TCP/IP, the device list, identification and the
// return to local control at shutdown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/instrument_session.h"

namespace instrument_link {

struct DeviceEntry {
  InterfaceKind kind = InterfaceKind::None;
  int slot = 0;
  std::string resource;
};

// What the panel does when the list or the identification changes; the main window implements it.
class PanelHooks {
 public:
  virtual ~PanelHooks() = default;
  // A counter of this model was identified: Freq checked with CH1, Ratio unchecked, the
  // "Freq Ratio" page and the "Stop" side button activated.
  virtual void onModelIdentified() = 0;
  // The identified model changed: channel 1's inputs back to their first values, the
  // "Freq Ratio" page again, the remembered previous function forgotten.
  virtual void onModelChanged() = 0;
  virtual void setMeasurementPanelEnabled(bool enabled) = 0;
  virtual void setBusy(bool busy) = 0;  // the wait cursor
  virtual bool acquisitionRunning() const = 0;
  virtual void markAcquisitionStopped() = 0;
  virtual std::string readSpeedText() const = 0;  // "100 ms" ... "2000 ms"
  virtual void runStop() = 0;
};

// The pause between writing "*IDN?" and reading the reply; a seam so tests can count it.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
};

class RealSleeper : public Sleeper {
 public:
  void sleepMs(int milliseconds) override;
};

// List box 1000 as data: its lines, whether it is enabled and the selected row.
struct DeviceListView {
  std::vector<std::string> lines;
  bool enabled = false;
  int currentRow = -1;
};

// The four typed IPv4 addresses the TCP/IP Address dialog edits.
using TcpipAddresses = std::array<std::string, 4>;

// Runs the TCP/IP Address dialog on a copy of the addresses (the dialog leaves the copy
// unchanged when it is closed any other way than through its commit button).
class TcpipAddressEditor {
 public:
  virtual ~TcpipAddressEditor() = default;
  virtual void edit(TcpipAddresses& copy) = 0;
};

class Discovery {
 public:
  static constexpr int kRows = 20;
  static constexpr const char* kModelText = "6284";
  static constexpr const char* kNotFoundLine = "Device Not Found";

  Discovery(InstrumentSession& io, PanelHooks& panel, Sleeper& sleeper);

  void SearchInstruments();
  void SelectInstrument(int row);
  void RefreshInstruments();
  void ReturnToLocal();
  void EditTcpipAddresses(TcpipAddressEditor& editor);

  static std::string DescribeInstrument(const std::string& resource, const std::string& reply);

  // State read by the window and the command console.
  std::vector<DeviceEntry> entries;
  int total = 0;
  std::array<std::string, kRows> rowText{};
  std::array<std::int16_t, kRows> rowKind{};
  std::array<ViSession, kRows> rowSession{};
  std::string identifiedModel = "0";
  bool identifyOnSelect = false;
  bool manualTcpipScan = false;
  DeviceListView list;
  TcpipAddresses addresses{"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
  // Where the search says, once, that the known-resources file is missing (standard error).
  std::ostream* notices;

 private:
  // A search step's resource manager and first match; on failure the manager is closed again.
  bool beginSearch(const char* expression, ViSession& rm, ViUInt32& count, ViChar* descriptor);
  // The steps append at most kRows entries overall, in search order, and count in found_ every
  // instrument they find, listed or not.
  void gpibStep();
  void usbStep();
  void automaticTcpipStep();
  void manualTcpipStep();
  // Without its known-resources file our VISA library's TCP/IP search silently finds nothing.
  void noticeMissingKnownResources();
  // Opens and probes one TCP/IP resource; true when it was appended to the entries.
  bool probeTcpip(ViSession rm, const std::string& resource, int preferredSlot,
                  const std::string& listedResource);
  bool listHasRoom() const;
  // The preferred slot of the interface's session table when no entry holds it, else the
  // highest free one; -1 when the table is full.
  int slotFor(InterfaceKind kind, int preferred, int tableSize) const;
  // Identifies the entry for its list line; none when the entry is to be left out.
  std::optional<std::string> listLine(const DeviceEntry& entry);
  // Writes "*IDN?\n", waits 30 ms and reads up to `size` bytes; the statuses are not examined.
  std::string identify(ViSession session, std::size_t size);
  ViSession sessionOf(const DeviceEntry& entry) const;
  ViSession* slotOf(const DeviceEntry& entry);

  InstrumentSession& io_;
  PanelHooks& panel_;
  Sleeper& sleeper_;
  int found_ = 0;
  bool toldAboutRowLimit_ = false;
  bool toldAboutKnownResources_ = false;
};

}  // namespace instrument_link
