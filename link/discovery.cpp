#include "link/discovery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "known_resources.h"

namespace instrument_link {
namespace {

constexpr const char* kGpibExpression = "GPIB[0-9]*::?*INSTR";
constexpr const char* kUsbExpressionHex = "USB[0-9]*::0x1E3B::0x0A6F::?*INSTR";
constexpr const char* kUsbExpressionDecimal = "USB[0-9]*::7739::2671::?*INSTR";
constexpr const char* kTcpipExpression = "TCPIP?*";
constexpr int kIdentifyPauseMs = 30;
constexpr std::size_t kUsbReplySize = 100;
constexpr std::size_t kListReplySize = 65536;
constexpr std::size_t kProbeReplySize = 256;
// "syst:comm:rlst loc" and its terminating zero byte: 19 bytes go out, as they always have.
constexpr char kLocalCommand[] = "syst:comm:rlst loc";
constexpr ViUInt32 kLocalCommandBytes = sizeof kLocalCommand;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The serial field of a USB descriptor: the text after the third "::" up to the next "::".
std::string usbSerial(const std::string& descriptor) {
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    pos = descriptor.find("::", pos);
    if (pos == std::string::npos) return {};
    pos += 2;
  }
  return descriptor.substr(pos, descriptor.find("::", pos) - pos);
}

}  // namespace

void RealSleeper::sleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Discovery::Discovery(InstrumentSession& io, PanelHooks& panel, Sleeper& sleeper)
    : notices(&std::cerr), io_(io), panel_(panel), sleeper_(sleeper) {
  rowKind.fill(-1);
  rowSession.fill(kNoSession);
}

std::string Discovery::DescribeInstrument(const std::string& resource, const std::string& reply) {
  std::string line;
  std::size_t comma = reply.find(',');
  if (reply.empty() || comma == std::string::npos) {
    line = "Unknow Manufacture";
  } else {
    std::string rest = reply.substr(comma + 1);
    std::size_t next = rest.find(',');
    line = next == std::string::npos ? "Unknow Model" : upper(rest.substr(0, next));
  }
  if (resource.compare(0, 3, "USB") == 0) {
    std::string u = upper(resource);
    std::size_t p = u.find("0X0A6F");
    if (p != std::string::npos && p > 0) {
      std::size_t start = p + 8;
      std::size_t end = start <= u.size() ? u.find("::", start) : std::string::npos;
      line += "--USBTMC--" + (start <= u.size() ? u.substr(start, end - start) : std::string());
    }
  } else if (contains(resource, "GPIB")) {
    std::size_t first = resource.find("::");
    std::size_t last = resource.rfind("::");
    line += "--GPIB--";
    if (first != std::string::npos && last > first)
      line += resource.substr(first + 2, last - first - 2);
  } else if (contains(resource, "TCPIP")) {
    std::size_t first = resource.find("::");
    line += "--TCPIP--";
    if (first != std::string::npos) {
      std::size_t next = resource.find("::", first + 2);
      line += resource.substr(first + 2, next - first - 2);
    }
  }
  return line;
}

std::string Discovery::identify(ViSession session, std::size_t size) {
  ViUInt32 count = 0;
  InstrumentSession::writeMessage(session, "*IDN?\n", &count);
  sleeper_.sleepMs(kIdentifyPauseMs);
  std::vector<ViByte> buffer(size, 0);
  count = 0;
  viRead(session, buffer.data(), static_cast<ViUInt32>(size), &count);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     std::min<std::size_t>(count, size));
}

ViSession* Discovery::slotOf(const DeviceEntry& e) {
  auto pick = [&](auto& table) -> ViSession* {
    return e.slot >= 0 && e.slot < static_cast<int>(table.size()) ? &table[e.slot] : nullptr;
  };
  switch (e.kind) {
    case InterfaceKind::Gpib:
      return pick(io_.gpibSessions);
    case InterfaceKind::Usb:
      return pick(io_.usbSessions);
    case InterfaceKind::Tcpip:
      return pick(io_.tcpipSessions);
    default:
      return nullptr;
  }
}

ViSession Discovery::sessionOf(const DeviceEntry& e) const {
  ViSession* slot = const_cast<Discovery*>(this)->slotOf(e);
  return slot != nullptr ? *slot : kNoSession;
}

bool Discovery::beginSearch(const char* expression, ViSession& rm, ViUInt32& count,
                            ViChar* descriptor) {
  if (io_.openResourceManager(rm) < VI_SUCCESS) return false;
  io_.resourceManager = rm;
  if (viFindRsrc(rm, expression, &io_.findList, &count, descriptor) < VI_SUCCESS) {
    io_.forgetResourceManager(rm);
    io_.resourceManager = 0;
    return false;
  }
  return true;
}

int Discovery::slotFor(InterfaceKind kind, int preferred, int tableSize) const {
  auto taken = [&](int slot) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DeviceEntry& e) { return e.kind == kind && e.slot == slot; });
  };
  if (preferred >= 0 && preferred < tableSize && !taken(preferred)) return preferred;
  for (int slot = tableSize - 1; slot >= 0; --slot) {
    if (!taken(slot)) return slot;
  }
  return -1;
}

bool Discovery::listHasRoom() const {
  return static_cast<int>(entries.size()) < kRows;
}

void Discovery::gpibStep() {
  ViSession rm = 0;
  ViUInt32 count = 0;
  ViChar descriptor[VI_FIND_BUFLEN] = {0};
  if (!beginSearch(kGpibExpression, rm, count, descriptor)) return;
  for (ViUInt32 k = 0; k < count; ++k) {
    ++found_;
    int slot = listHasRoom() ? slotFor(InterfaceKind::Gpib, static_cast<int>(count - 1 - k),
                                       InstrumentSession::kGpibSlots)
                             : -1;
    if (slot >= 0) {
      entries.push_back({InterfaceKind::Gpib, slot, descriptor});
      io_.gpibSessions[slot] = io_.openInstrument(rm, descriptor).session;
    }
    if (k + 1 < count && viFindNext(io_.findList, descriptor) < VI_SUCCESS) break;
  }
}

void Discovery::usbStep() {
  ViSession rm = 0;
  if (io_.openResourceManager(rm) < VI_SUCCESS) return;
  io_.resourceManager = rm;
  ViUInt32 count = 0;
  ViChar descriptor[VI_FIND_BUFLEN] = {0};
  if (viFindRsrc(rm, kUsbExpressionHex, &io_.findList, &count, descriptor) < VI_SUCCESS &&
      viFindRsrc(rm, kUsbExpressionDecimal, &io_.findList, &count, descriptor) < VI_SUCCESS) {
    return;
  }
  for (ViUInt32 k = 0; k < count; ++k) {
    ++found_;
    int slot = listHasRoom()
                   ? slotFor(InterfaceKind::Usb, static_cast<int>(k), InstrumentSession::kUsbSlots)
                   : -1;
    if (slot >= 0) {
      std::string name = descriptor;
      io_.usbSessions[slot] = io_.openInstrument(rm, name).session;
      if (contains(name, "7739") && contains(name, "2671")) {
        name = "USB0::0X1E3B::0X0A6F::" + usbSerial(name) + "::INSTR";
      }
      entries.push_back({InterfaceKind::Usb, slot, name});
    }
    if (k + 1 < count && viFindNext(io_.findList, descriptor) < VI_SUCCESS) break;
  }
}

bool Discovery::probeTcpip(ViSession rm, const std::string& resource, int preferredSlot,
                           const std::string& listedResource) {
  InstrumentSession::Opened opened = io_.openInstrument(rm, resource);
  if (opened.openStatus < VI_SUCCESS || opened.timeoutStatus < VI_SUCCESS) return false;
  std::string reply = identify(opened.session, kProbeReplySize);
  if (reply.empty() || !contains(reply, kModelText)) return false;  // the session stays open
  ++found_;
  int slot = listHasRoom()
                 ? slotFor(InterfaceKind::Tcpip, preferredSlot, InstrumentSession::kTcpipSlots)
                 : -1;
  if (slot < 0) {
    // Counted for the message only: the list is full, so the session is not kept.
    io_.closeInstrument(opened.session);
    return false;
  }
  io_.tcpipSessions[slot] = opened.session;
  entries.push_back({InterfaceKind::Tcpip, slot, listedResource});
  return true;
}

void Discovery::noticeMissingKnownResources() {
  if (toldAboutKnownResources_ || notices == nullptr) return;
  // A vendor library keeps its own list of instruments and never reads our file.
  if (const char* vendor = std::getenv("MODEL6284_VISA_LIBRARY"); vendor != nullptr && *vendor) {
    return;
  }
  std::string path = visa::knownResourcesPath();
  std::error_code error;
  if (!path.empty() && std::filesystem::exists(path, error)) return;
  toldAboutKnownResources_ = true;
  std::ostream& out = *notices;
  if (path.empty()) {
    out << "The TCP/IP search finds no counters: neither MODEL6284_VISA_RESOURCES nor a home "
           "folder (XDG_CONFIG_HOME, HOME) is set, so there is no known-resources file to read.\n";
  } else {
    out << "The TCP/IP search finds no counters: the known-resources file " << path
        << " does not exist. Write one VISA resource per line into it, such as "
           "TCPIP::192.168.0.20::inst0::INSTR, or name another file in MODEL6284_VISA_RESOURCES.\n";
  }
  out.flush();
}

void Discovery::automaticTcpipStep() {
  noticeMissingKnownResources();
  ViSession rm = 0;
  ViUInt32 count = 0;
  ViChar descriptor[VI_FIND_BUFLEN] = {0};
  if (!beginSearch(kTcpipExpression, rm, count, descriptor)) return;
  for (ViUInt32 k = 0; k < count; ++k) {
    probeTcpip(rm, descriptor, static_cast<int>(count - 1 - k), descriptor);
    if (k + 1 < count) viFindNext(io_.findList, descriptor);
  }
}

void Discovery::manualTcpipStep() {
  ViSession rm = 0;
  if (io_.openResourceManager(rm) < VI_SUCCESS) return;
  io_.resourceManager = rm;
  for (int i = 0; i < static_cast<int>(addresses.size()); ++i) {
    const std::string& address = addresses[i];
    if (address.empty() || address == "0.0.0.0") continue;
    probeTcpip(rm, "TCPIP::" + address, i, "TCPIP::" + address + "::inst0::INSTR");
  }
}

std::optional<std::string> Discovery::listLine(const DeviceEntry& e) {
  ViSession session = sessionOf(e);
  std::string reply;
  if (e.kind == InterfaceKind::Usb) {
    reply = identify(session, kUsbReplySize);
  } else {
    viSetAttribute(session, VI_ATTR_TMO_VALUE, 15000);
    reply = identify(session, kListReplySize);
  }
  // A TCP/IP counter that answered the probe but not this query is left out of the list.
  if (e.kind == InterfaceKind::Tcpip && reply.empty()) return std::nullopt;
  return DescribeInstrument(e.resource, reply);
}

void Discovery::SearchInstruments() {
  entries.clear();
  found_ = 0;
  // Each step lists what fits in the first kRows rows overall and counts the rest.
  gpibStep();
  usbStep();
  if (manualTcpipScan) {
    manualTcpipStep();
  } else {
    automaticTcpipStep();
  }
  // Row j shows entry j and holds its session: an entry without a line leaves the entries,
  // so the rows below it move up with their own sessions.
  list.lines.clear();
  std::vector<DeviceEntry> listed;
  for (const DeviceEntry& e : entries) {
    std::optional<std::string> line = listLine(e);
    if (!line) continue;
    int j = static_cast<int>(listed.size());
    list.lines.push_back(*line);
    rowSession[j] = sessionOf(e);
    rowKind[j] = static_cast<std::int16_t>(e.kind);
    listed.push_back(e);
  }
  entries = std::move(listed);
  total = static_cast<int>(entries.size());
  for (int j = total; j < kRows; ++j) {
    rowText[j].clear();
    rowKind[j] = -1;
    rowSession[j] = kNoSession;
  }
  if (total < 1) {
    io_.selected = kNoSession;
    list.enabled = false;
    list.lines.push_back(kNotFoundLine);
    list.currentRow = -1;
  } else {
    list.enabled = true;
    list.currentRow = 0;
    SelectInstrument(list.currentRow);
    for (int j = 0; j < total; ++j) rowText[j] = list.lines[j];
  }
  if (found_ > kRows && !toldAboutRowLimit_) {
    toldAboutRowLimit_ = true;
    io_.prompter().message(
        std::to_string(found_) + " instruments were found. The list shows the first " +
            std::to_string(kRows) + ".",
        kProgramTitle, common::Prompter::Icon::Information, common::Prompter::Buttons::Ok);
  }
}

void Discovery::SelectInstrument(int row) {
  std::string previousModel = identifiedModel;
  if (row >= 0 && row < static_cast<int>(entries.size())) {
    io_.select(sessionOf(entries[row]), entries[row].kind);
  }
  if (!identifyOnSelect) {
    identifiedModel = "0";
    return;
  }
  io_.SendCommand("*IDN?");
  std::string reply = io_.ReadResponse();
  if (contains(reply, kModelText) && identifiedModel != kModelText) {
    identifiedModel = kModelText;
    panel_.onModelIdentified();
  }
  if (identifiedModel != previousModel) panel_.onModelChanged();
}

void Discovery::RefreshInstruments() {
  panel_.setBusy(true);
  list.lines.clear();
  io_.CloseInstruments();
  for (int j = 0; j < 4; ++j) rowKind[j] = -1;
  identifyOnSelect = false;
  identifiedModel = "0";
  SearchInstruments();
  identifyOnSelect = true;
  if (total < 1) {
    panel_.setMeasurementPanelEnabled(false);
  } else {
    panel_.setMeasurementPanelEnabled(true);
    SelectInstrument(0);
  }
  panel_.setBusy(false);
}

void Discovery::EditTcpipAddresses(TcpipAddressEditor& editor) {
  manualTcpipScan = true;
  TcpipAddresses copy = addresses;
  editor.edit(copy);
  addresses = copy;
  RefreshInstruments();
  manualTcpipScan = false;
}

void Discovery::ReturnToLocal() {
  if (panel_.acquisitionRunning()) {
    panel_.markAcquisitionStopped();
    int interval = std::atoi(panel_.readSpeedText().c_str());
    sleeper_.sleepMs(2 * interval);
    panel_.runStop();
  }
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const DeviceEntry& e = entries[j];
    ViSession* slot = slotOf(e);
    if (slot == nullptr) continue;
    if (e.kind == InterfaceKind::Gpib) {
      viGpibControlREN(*slot, VI_GPIB_REN_ADDRESS_GTL);
    } else {
      ViUInt32 written = 0;
      InstrumentSession::writeMessage(*slot, std::string(kLocalCommand, kLocalCommandBytes),
                                      &written);
    }
    *slot = kNoSession;
    if (j < rowSession.size()) rowSession[j] = kNoSession;
  }
  io_.CloseInstruments();
}

}  // namespace instrument_link
