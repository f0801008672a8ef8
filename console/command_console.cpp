#include "console/command_console.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace console {

std::vector<DeviceRow> deviceRows(const instrument_link::Discovery& discovery) {
  std::vector<DeviceRow> rows;
  const int count = std::clamp(discovery.total, 0, instrument_link::Discovery::kRows);
  for (int j = 0; j < count; ++j) {
    const auto i = static_cast<std::size_t>(j);
    rows.push_back(DeviceRow{discovery.rowText[i], static_cast<InterfaceKind>(discovery.rowKind[i]),
                             discovery.rowSession[i]});
  }
  return rows;
}

std::unique_ptr<char[]> HeapBuffers::reserve(std::size_t bytes) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
}

CommandConsole::CommandConsole(common::Prompter& prompter, BufferSource* buffers)
    : prompter_(prompter), buffers_(buffers ? *buffers : heap_) {}

void CommandConsole::open(const std::vector<DeviceRow>& rows, int count) {
  rows_ = rows;
  entryTexts_.clear();
  entryRows_.clear();
  const int listed = std::clamp(count, 0, static_cast<int>(rows_.size()));
  for (int j = 0; j < listed; ++j) {
    const DeviceRow& row = rows_[static_cast<std::size_t>(j)];
    if (row.text.empty()) continue;
    entryTexts_.push_back(row.text);
    entryRows_.push_back(j);
  }
  devicesAvailable_ = listed > 0;
  chosenEntry_ = -1;
  chosenSession_ = instrument_link::kNoSession;
  chosenKind_ = InterfaceKind::None;
  if (devicesAvailable_) {
    // Row 0's session even when row 0 has no text: the console always starts on the first row.
    chosenEntry_ = entryTexts_.empty() ? -1 : 0;
    chosenSession_ = rows_[0].session;
    chosenKind_ = rows_[0].kind;
  }
  sendText_ = kDefaultSendText;
  replyText_.clear();
  history_.clear();
  historyShown_ = false;
  lastWritten_.clear();
  lastReply_.clear();
}

void CommandConsole::chooseDevice(int entryIndex) {
  if (entryIndex < 0 || entryIndex >= static_cast<int>(entryRows_.size())) return;
  chosenEntry_ = entryIndex;
  const DeviceRow& row = rows_[static_cast<std::size_t>(entryRows_[entryIndex])];
  chosenSession_ = row.session;
  chosenKind_ = row.kind;
}

bool CommandConsole::writeStep() {
  const std::string text = sendText_ + "\n";
  lastWritten_ = text;
  std::unique_ptr<char[]> buffer = buffers_.reserve(text.size() + 1);
  if (!buffer) {
    prompter_.message(kWriteMemoryText, instrument_link::kProgramTitle,
                      common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
    return false;
  }
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  lastReply_.clear();
  // The status is not examined: the reply (or its absence) tells the user.
  ViUInt32 written = 0;
  viWrite(chosenSession_, reinterpret_cast<ViBuf>(buffer.get()), static_cast<ViUInt32>(text.size()),
          &written);
  return true;
}

std::string CommandConsole::readStep() {
  std::unique_ptr<char[]> buffer = buffers_.reserve(kReplyBufferSize);
  if (!buffer) {
    prompter_.message(kReadMemoryText, instrument_link::kProgramTitle,
                      common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
    return lastReply_;
  }
  ViStatus status = VI_SUCCESS;
  std::string reply;
  if (chosenKind_ == InterfaceKind::Gpib) {
    // A GPIB read takes the whole reply so nothing stays queued in the instrument; what does not
    // fit the reply buffer is cut off.
    std::unique_ptr<char[]> receive = buffers_.reserve(kGpibReceiveSize);
    if (!receive) {
      prompter_.message(kReadMemoryText, instrument_link::kProgramTitle,
                        common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
      return lastReply_;
    }
    viSetAttribute(chosenSession_, VI_ATTR_TMO_VALUE, kGpibTimeoutMs);
    ViUInt32 count = 0;
    status = viRead(chosenSession_, reinterpret_cast<ViBuf>(receive.get()),
                    static_cast<ViUInt32>(kGpibReceiveSize), &count);
    if (count == 0) viClear(chosenSession_);
    const std::size_t kept = std::min<std::size_t>(count, kReplyBufferSize);
    std::memcpy(buffer.get(), receive.get(), kept);
    reply.assign(buffer.get(), kept);
  } else {
    ViUInt32 count = 0;
    status = viRead(chosenSession_, reinterpret_cast<ViBuf>(buffer.get()),
                    static_cast<ViUInt32>(kReplyBufferSize), &count);
    reply.assign(buffer.get(), std::min<std::size_t>(count, kReplyBufferSize));
  }
  lastReply_ = reply;
  // A USB read that did not end cleanly (also a reply longer than the buffer) leaves the
  // instrument's output in an unknown state: clear it and show nothing.
  if (chosenKind_ == InterfaceKind::Usb && status != VI_SUCCESS) {
    viClear(chosenSession_);
    return std::string();
  }
  return lastReply_;
}

void CommandConsole::remember(const std::string& text) {
  auto same = std::find(history_.begin(), history_.end(), text);
  if (same != history_.end()) history_.erase(same);
  history_.insert(history_.begin(), text);
  if (history_.size() > kHistoryLimit) history_.resize(kHistoryLimit);
  historyShown_ = true;
}

void CommandConsole::query() {
  const std::string text = sendText_;
  // Without a write buffer nothing was sent, so there is nothing to wait for.
  if (writeStep()) replyText_ = readStep();
  remember(text);
}

void CommandConsole::write() {
  const std::string text = sendText_;
  writeStep();
  replyText_.clear();
  remember(text);
}

void CommandConsole::read() {
  replyText_ = readStep();
}

void CommandConsole::chooseHistory(int index) {
  if (index < 0 || index >= static_cast<int>(history_.size())) return;
  sendText_ = history_[static_cast<std::size_t>(index)];
}

}  // namespace console
