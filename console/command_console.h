#pragma once
// The command console without widgets: which listed instrument the user talks to, the text to
// send, Query / Write / Read with the console's own buffers, and the history of the last 20
// texts sent. It uses the sessions that discovery opened; it never opens or closes one.
//
// The console differs from the panel's SendCommand/ReadResponse on purpose: its reply buffer is
// 1024 bytes, a GPIB read waits up to 15 s and takes up to 1,048,575 bytes, and a failed read shows
// no message and never stops a running acquisition.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "link/discovery.h"
#include "link/instrument_session.h"

namespace console {

using instrument_link::InterfaceKind;

// One row of the main window's device list.
struct DeviceRow {
  std::string text;
  InterfaceKind kind = InterfaceKind::None;
  ViSession session = instrument_link::kNoSession;
};

// The rows below the discovery's instrument count, as the main window holds them.
std::vector<DeviceRow> deviceRows(const instrument_link::Discovery& discovery);

// Where the console's write and read buffers come from; a null result is an allocation failure.
class BufferSource {
 public:
  virtual ~BufferSource() = default;
  virtual std::unique_ptr<char[]> reserve(std::size_t bytes) = 0;
};

// Plain heap buffers, null when the allocation fails.
class HeapBuffers : public BufferSource {
 public:
  std::unique_ptr<char[]> reserve(std::size_t bytes) override;
};

class CommandConsole {
 public:
  static constexpr std::size_t kReplyBufferSize = 1024;
  static constexpr std::size_t kGpibReceiveSize = 0xFFFFF;  // 1,048,575
  static constexpr ViUInt32 kGpibTimeoutMs = 15000;
  static constexpr std::size_t kHistoryLimit = 20;
  static constexpr const char* kDefaultSendText = "*IDN?";
  static constexpr const char* kWriteMemoryText = "Insufficient memory available(viWrite).";
  static constexpr const char* kReadMemoryText = "Insufficient memory available(viRead).";

  // `buffers` may be null (heap buffers); when given it must outlive the console.
  explicit CommandConsole(common::Prompter& prompter, BufferSource* buffers = nullptr);

  // Every opening: the device choice from the rows (count of them are listed instruments),
  // "*IDN?" to send, no reply and an empty history.
  void open(const std::vector<DeviceRow>& rows, int count);

  // The device choice: one entry per row with a text.
  const std::vector<std::string>& deviceEntries() const { return entryTexts_; }
  // False when no instrument is listed: the sending controls are disabled.
  bool devicesAvailable() const { return devicesAvailable_; }
  int chosenEntry() const { return chosenEntry_; }
  void chooseDevice(int entryIndex);
  ViSession chosenSession() const { return chosenSession_; }
  InterfaceKind chosenKind() const { return chosenKind_; }

  const std::string& sendText() const { return sendText_; }
  void setSendText(const std::string& text) { sendText_ = text; }
  // What the reply field shows.
  const std::string& replyText() const { return replyText_; }

  // Write the send text and a line feed, then read the reply; the text enters the history.
  void query();
  // Write only; the reply field is emptied; the text enters the history.
  void write();
  // Read only.
  void read();

  // The texts sent, newest first; the combo stays hidden until the first Query or Write.
  const std::vector<std::string>& history() const { return history_; }
  bool historyShown() const { return historyShown_; }
  // A history entry chosen: it becomes the send text.
  void chooseHistory(int index);

  const std::string& lastWritten() const { return lastWritten_; }
  const std::string& lastReply() const { return lastReply_; }

 private:
  bool writeStep();
  std::string readStep();
  void remember(const std::string& text);

  common::Prompter& prompter_;
  HeapBuffers heap_;
  BufferSource& buffers_;
  std::vector<DeviceRow> rows_;
  std::vector<std::string> entryTexts_;
  std::vector<int> entryRows_;  // the row of each entry (rows without text are not listed)
  bool devicesAvailable_ = false;
  int chosenEntry_ = -1;
  ViSession chosenSession_ = instrument_link::kNoSession;
  InterfaceKind chosenKind_ = InterfaceKind::None;
  std::string sendText_ = kDefaultSendText;
  std::string replyText_;
  std::vector<std::string> history_;
  bool historyShown_ = false;
  std::string lastWritten_;
  std::string lastReply_;
};

}  // namespace console
