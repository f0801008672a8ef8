#include "meterlog/application.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/c_number.h"
#include "common/profile_file.h"
#include "meterlog/module1.h"

namespace meterlog {

namespace {

using Icon = common::Prompter::Icon;

LoopTicker& threadLoopTicker() {
  thread_local LoopTicker ticker;
  return ticker;
}

common::Prompter& threadStderrPrompter() {
  thread_local StderrPrompter prompter;
  return prompter;
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text up to the first NUL of a fixed buffer.
std::string untilNul(const std::string& buffer) {
  return buffer.substr(0, buffer.find('\0'));
}

void openWithDesktop(const std::string& path) {
  // The result is not examined, as with the help viewer call it stands for.
  std::string command = "xdg-open '";
  for (char c : path) {
    if (c == '\'')
      command += "'\\''";
    else
      command += c;
  }
  command += "' >/dev/null 2>&1 &";
  int rc = std::system(command.c_str());
  (void)rc;
}

}  // namespace

LogState& logState() {
  thread_local LogState state;
  return state;
}

std::string sharedDocumentsFolder() {
  if (const char* v = std::getenv("MODEL6284_SHARED_DOCUMENTS"); v && *v) return v;
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share";
  return {};
}

Application::Application(const Platform& platform) {
  LogState& s = logState();
  s.m_Language = "English(U.S)";
  s.m_Running = false;
  s.m_BarName = kTitle;
  s.m_Title = kTitle;
  s.prompter = platform.prompter ? platform.prompter : &threadStderrPrompter();
  s.ticker = platform.ticker ? platform.ticker : &threadLoopTicker();
  s.clock = platform.clock ? platform.clock : &systemClock();
  openHelp_ = platform.openHelp ? platform.openHelp : openWithDesktop;
}

Application::~Application() {
  LogState& s = logState();
  if (s.ticker) s.ticker->killTimer(s.m_TimerId);
  s.m_TimerId = 0;
  RMClose();
}

void Application::show(const std::string& text, Icon icon) {
  module1::Message(text, icon);
}

// ---- Host, settings and languages ----

void Application::SetApp(host::Application*& ExcelApp) {
  if (!ExcelApp)
    throw AutomationError(AutomationError::Kind::TypeMismatch,
                          "SetApp needs the spreadsheet application");
  LogState& s = logState();
  s.m_ExcelApp = ExcelApp;
  SetupToolbar();
  s.m_ExcelVer = static_cast<std::int16_t>(std::floor(common::atof(ExcelApp->version())));
  s.m_Row = 2;
}

void Application::SetupToolbar() {
  static const char* const kMacros[9] = {"CTRAbout",      "CTRConnect",    "CTRFiles",
                                         "CTRFuncs",      "CTRMeas",       "CTRChart",
                                         "CTRTimerStart", "CTRTimerPause", "CTRTimerStop"};
  LogState& s = logState();
  const std::string tips[9] = {"About " + s.m_BarName,
                               "Connect to Device",
                               "File Access",
                               "Set up Instrument",
                               "Get Single Reading",
                               "Logging Charts",
                               "START",
                               "PAUSE",
                               "STOP"};
  host::CommandBar& bar = s.m_ExcelApp->commandBar(s.m_BarName);
  for (int i = 1; i <= 9; ++i) bar.control(i).setOnAction(kMacros[i - 1]);
  for (int i = 1; i <= 9; ++i) bar.control(i).setToolTipText(tips[i - 1]);
  for (int i = 7; i <= 9; ++i) bar.control(i).setEnabled(false);
}

void Application::SetSheet(host::Worksheet*& ExcelSheet) {
  if (!ExcelSheet)
    throw AutomationError(AutomationError::Kind::TypeMismatch, "SetSheet needs a worksheet");
  logState().m_Sheet = ExcelSheet;
}

void Application::SetWorkbooksName(const std::string& sName) {
  logState().m_BookName = sName;
}

std::int16_t Application::GetExlVersion() {
  return logState().m_ExcelVer;
}

void Application::ShowHelp(const std::string& sPath) {
  openHelp_(sPath);
}

std::string Application::GetINI() {
  // The shared documents folder is created when missing, as the folder call is asked to.
  std::string folder = sharedDocumentsFolder();
  std::error_code ec;
  if (folder.empty()) {
    show("The folder does not exist.", Icon::Error);
  } else if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
      show("The folder does not exist.", Icon::Error);
      folder.clear();
    }
  }
  std::string path = folder + m_IniRelPath;
  // A folder, FIFO, device or oversized file there is refused by the profile reader: the same
  // as a missing file.
  if (common::profileFileStatus(path) == common::ProfileFileStatus::Regular) return path;
  show("Loss of important files, please re-install the application.", Icon::Error);
  return {};
}

std::string Application::readProfile(const std::string& section, const std::string& key,
                                     const std::string& dflt) {
  std::string path = GetINI();
  if (path.empty()) return {};
  char buffer[256];
  std::size_t n = common::getPrivateProfileString(section, key, dflt, buffer, sizeof buffer, path);
  return std::string(buffer, n);
}

void Application::SaveSetting(std::string& val1, std::string& val2) {
  std::string path = GetINI();
  if (path.empty()) return;
  common::writePrivateProfileString("Information", val1, std::string_view(val2), path);
}

std::string Application::LoadSetting(std::string& val1, std::string& val2) {
  return readProfile("Information", val1, val2);
}

std::int32_t Application::GetLanguageCount() {
  std::string path = GetINI();
  if (path.empty()) return 0;
  char buffer[256];
  std::size_t n = common::getPrivateProfileString("Information", "Language", "English(U.S)", buffer,
                                                  sizeof buffer, path);
  std::string text(buffer, n);
  std::vector<std::string> list;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    list.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  LogState& s = logState();
  s.m_LangList = std::move(list);
  return static_cast<std::int32_t>(s.m_LangList.size()) - 1;
}

std::string Application::GetLanguage(std::int32_t m_Index) {
  const auto& list = logState().m_LangList;
  if (list.empty())
    throw AutomationError(AutomationError::Kind::TypeMismatch, "The language list is empty");
  if (m_Index < 0 || m_Index >= static_cast<std::int32_t>(list.size()))
    throw AutomationError(AutomationError::Kind::Subscript, "Subscript out of range");
  return list[static_cast<std::size_t>(m_Index)];
}

void Application::SetLanguage(std::int32_t m_Index) {
  logState().m_Language = GetLanguage(m_Index);
}

std::string Application::GetIdText(const std::string& id) {
  return readProfile(logState().m_Language, id, id);
}

// ---- Device search ----

void Application::FindTCPIPDevice(std::int16_t cnt, const std::string& add0) {
  if (cnt < 0 || cnt > 255)
    throw AutomationError(AutomationError::Kind::Subscript, "Subscript out of range");
  m_TcpAddr[static_cast<std::size_t>(cnt)] = add0;
}

void Application::FindRsrc(const std::string& add0, const std::string& add1) {
  ViSession rm = 0;
  ViStatus status = viOpenDefaultRM(&rm);
  dfltRM = rm;
  logState().m_Status = status;
  if (status < VI_SUCCESS) return;
  char first[VI_FIND_BUFLEN] = {};
  ViUInt32 count = 0;
  ViFindList list = 0;
  status = viFindRsrc(dfltRM, add0.c_str(), &list, &count, first);
  if (status < VI_SUCCESS) status = viFindRsrc(dfltRM, add1.c_str(), &list, &count, first);
  fList = list;
  logState().m_Status = status;
  if (status < VI_SUCCESS) return;
  GetDevSesn(static_cast<std::int32_t>(count), static_cast<std::int32_t>(dfltRM), first);
}

bool Application::identify(ViSession s, std::string& buffer) {
  if (viSetAttribute(s, VI_ATTR_TMO_VALUE, 30000) < VI_SUCCESS) {
    viClose(s);
    return false;
  }
  viClear(s);
  ViUInt32 count = 0;
  buffer.assign(kReadBufSize, '\0');
  module1::WriteMessage(s, "*esr?", &count);
  viRead(s, reinterpret_cast<ViPBuf>(buffer.data()), 255, &count);
  buffer.assign(kReadBufSize, '\0');
  module1::WriteMessage(s, "*idn?", &count);
  viRead(s, reinterpret_cast<ViPBuf>(buffer.data()), 255, &count);
  retcount = static_cast<std::int32_t>(count);
  return true;
}

bool Application::isThisModel(const std::string& reply) const {
  std::string r = lower(reply);
  bool model = r.find(lower(m_Model[1])) != std::string::npos ||
               r.find(lower(m_Model[0])) != std::string::npos;
  return model && r.find(lower(m_Maker)) != std::string::npos;
}

void Application::recordDevice(const std::string& reply, const std::string& rsrc, ViSession s,
                               ViSession rm) {
  if (m_DevCount < 0 || m_DevCount > 255)
    throw AutomationError(AutomationError::Kind::Subscript, "Subscript out of range");
  // The reply keeps its line feed, as read; the test and front ends trim as they need.
  m_DevInfo[static_cast<std::size_t>(m_DevCount)] = {reply, rsrc, std::to_string(s),
                                                     std::to_string(rm)};
  ++m_DevCount;
}

void Application::GetDevSesn(std::int32_t nList, std::int32_t dfltRM_, std::string rsrcName) {
  std::string buffer;
  while (nList != 0) {
    ViSession s = 0;
    module1::OpenSession(static_cast<ViSession>(dfltRM_), rsrcName, &s);
    sesn = s;
    if (identify(s, buffer)) {
      std::string reply = untilNul(buffer);
      if (isThisModel(reply)) recordDevice(reply, rsrcName, s, static_cast<ViSession>(dfltRM_));
    }
    char next[VI_FIND_BUFLEN] = {};
    logState().m_Status = viFindNext(fList, next);
    rsrcName = untilNul(std::string(next, sizeof next));
    --nList;
  }
}

std::string Application::FindRsrc2(const std::string& add0) {
  LogState& st = logState();
  ViSession rm = 0;
  st.m_Status = viOpenDefaultRM(&rm);
  dfltRM = rm;
  if (st.m_Status < VI_SUCCESS) return {};
  ViSession s = 0;
  st.m_Status = module1::OpenSession(dfltRM, add0, &s);
  if (st.m_Status < VI_SUCCESS) return add0;
  sesn = s;
  if (identify(s, st.m_ReadBuf)) {
    std::string reply = untilNul(st.m_ReadBuf);
    if (isThisModel(reply)) recordDevice(reply, add0, s, dfltRM);
  }
  // The buffer is shared with the logging engine, which expects blanks in it.
  st.m_ReadBuf.assign(kReadBufSize, ' ');
  return {};
}

void Application::FindDevice() {
  for (auto& row : m_DevInfo) row = {};
  FindRsrc("GPIB?*", "GPIB?*");
  GPIBRM = static_cast<std::int32_t>(dfltRM);
  FindRsrc("TCPIP?*", "TCPIP?*");
  std::string failed;
  for (std::size_t slot = 0; slot < 255; ++slot) {
    if (m_TcpAddr[slot].empty()) continue;
    std::string r = FindRsrc2(m_TcpAddr[slot]);
    if (!r.empty()) failed += "\r\n" + r;
  }
  TCPIPRM = static_cast<std::int32_t>(dfltRM);
  FindRsrc(m_UsbExprHex, m_UsbExprDec);
  USBRM = static_cast<std::int32_t>(dfltRM);
  if (!failed.empty()) show("Open device failed.\r\n" + failed, Icon::Error);
}

void Application::GetIDN(std::int16_t i) {
  if (i < 0 || i > 255)
    throw AutomationError(AutomationError::Kind::Subscript, "Subscript out of range");
  const auto& row = m_DevInfo[static_cast<std::size_t>(i)];
  m_IDNbuff = row[0];
  m_IDNAddr = row[1];
  const std::string& text = row[2];
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0')
    throw AutomationError(AutomationError::Kind::TypeMismatch, "Type mismatch");
  m_IDNSesn = static_cast<ViSession>(value);
}

void Application::RMClose() {
  viClose(static_cast<ViObject>(USBRM));
  viClose(static_cast<ViObject>(GPIBRM));
  viClose(static_cast<ViObject>(TCPIPRM));
}

}  // namespace meterlog
