#pragma once
// The logging state: one record per thread that uses the library, shared by every Application
// object created on that thread. Timer procedures run on the same thread, so nothing is locked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meterlog/host.h"
#include "meterlog/platform.h"
#include "visa.h"

namespace meterlog {

inline constexpr const char* kTitle = "Tevra 6284 Tevra-Link";
inline constexpr std::size_t kReadBufSize = 256;  // holds the largest read (255 bytes)

struct LogState {
  host::Application* m_ExcelApp = nullptr;
  host::Worksheet* m_Sheet = nullptr;
  std::uintptr_t m_TimerId = 0;
  std::int32_t m_Row = 2;
  bool m_Running = false;
  std::string m_BookName;
  std::vector<std::string> m_LangList;
  std::string m_Language = "English(U.S)";
  std::string m_FuncPrefix;
  std::int32_t m_NumReading = 0;
  std::int16_t m_ExcelVer = 0;
  std::int16_t m_AddChart = 0;
  bool m_InSheet = false;
  host::Chart* m_Chart = nullptr;
  double m_AtTime = 0;
  std::int32_t m_Begin = 0;
  std::int16_t m_StopHH = 0, m_StopNN = 0, m_StopSS = 0;
  std::int32_t m_Terminating = 0;
  std::int32_t m_StopCount = 0;
  std::int32_t m_Interval = 0;
  std::int32_t m_NumPoints = 0;
  bool m_Waiting = false, m_Triggered = false, m_ErrorFlag = false;
  ViSession m_Session = 0;
  std::int32_t m_SavedTmo = 0;
  ViStatus m_Status = 0;
  ViUInt32 m_RetCount = 0;
  std::string m_ReadBuf = std::string(kReadBufSize, ' ');
  double m_MinValue = 0, m_MaxValue = 0;
  // Which histogram limits follow the readings (a limit fixed in the settings stays put), and
  // whether a reading has seeded them yet.
  bool m_AutoMinLimit = true, m_AutoMaxLimit = true, m_HaveExtremes = false;
  std::string m_BarName = kTitle;
  std::string m_Title = kTitle;

  // Surroundings of this thread's objects (set when an Application is created).
  common::Prompter* prompter = nullptr;
  Ticker* ticker = nullptr;
  Clock* clock = nullptr;
  // Asked while a reply is awaited over TCP/IP: true gives the reply up (the read ends with
  // VI_ERROR_ABORT), so a front end that is being stopped need not sit out a 30 s time-out.
  // Empty (the default): every read waits for its reply or its full time-out.
  std::function<bool()> abandonReply;
};

// This thread's record.
LogState& logState();

}  // namespace meterlog
