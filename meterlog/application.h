#pragma once
// Meterlog's automation object. Every member of its automation interface keeps its name,
// parameters and result: properties are getter/setter pairs, members with an empty result return
// void, by-reference parameters are references. Errors the automation layer would return to the
// caller are AutomationError (subscript, type, overflow, division) or, from spreadsheet calls
// that are not trapped, host::HostError.

#include <array>
#include <cstdint>
#include <string>

#include "meterlog/errors.h"
#include "meterlog/host.h"
#include "meterlog/log_state.h"
#include "meterlog/platform.h"
#include "visa.h"

namespace meterlog {

// Identity for an automation binding.
inline constexpr const char* kProgId = "Meterlog.Application";
inline constexpr const char* kTypeLibraryName = "Meterlog";
inline constexpr const char* kTypeLibraryId = "{7A3E5C21-9D4B-4F62-8A17-3C5B2E9D4F80}";
inline constexpr const char* kInterfaceId = "{4E81B2D7-6A3C-4B95-9E24-71D0C8A3B5E6}";
inline constexpr const char* kClassId = "{9C27F4A8-3E15-4D7B-B6A0-25E8D1F73C49}";

// Where the settings file is looked for: $MODEL6284_SHARED_DOCUMENTS, else $XDG_DATA_HOME, else
// ~/.local/share; the relative path Tevra/Counter/6284/Tevra6284.ini follows.
std::string sharedDocumentsFolder();
inline constexpr const char* kIniRelPath = "/Tevra/Counter/6284/Tevra6284.ini";

class Application {
 public:
  explicit Application(const Platform& platform = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Public fields (properties).
  ViSession get_m_wkSesn() const { return m_wkSesn; }
  void put_m_wkSesn(ViSession v) { m_wkSesn = v; }
  std::int16_t get_m_DevCount() const { return m_DevCount; }
  void put_m_DevCount(std::int16_t v) { m_DevCount = v; }
  ViFindList get_fList() const { return fList; }
  void put_fList(ViFindList v) { fList = v; }
  ViSession get_dfltRM() const { return dfltRM; }
  void put_dfltRM(ViSession v) { dfltRM = v; }
  std::string get_m_IDNbuff() const { return m_IDNbuff; }
  void put_m_IDNbuff(const std::string& v) { m_IDNbuff = v; }
  std::string get_m_IDNAddr() const { return m_IDNAddr; }
  void put_m_IDNAddr(const std::string& v) { m_IDNAddr = v; }
  ViSession get_m_IDNSesn() const { return m_IDNSesn; }
  void put_m_IDNSesn(ViSession v) { m_IDNSesn = v; }
  ViSession get_sesn() const { return sesn; }
  void put_sesn(ViSession v) { sesn = v; }
  std::int32_t get_retcount() const { return retcount; }
  void put_retcount(std::int32_t v) { retcount = v; }
  std::int32_t get_USBRM() const { return USBRM; }
  void put_USBRM(std::int32_t v) { USBRM = v; }
  std::int32_t get_GPIBRM() const { return GPIBRM; }
  void put_GPIBRM(std::int32_t v) { GPIBRM = v; }
  std::int32_t get_TCPIPRM() const { return TCPIPRM; }
  void put_TCPIPRM(std::int32_t v) { TCPIPRM = v; }

  // Settings, languages and the host.
  void SetApp(host::Application*& ExcelApp);
  void ShowHelp(const std::string& sPath);
  void SetWorkbooksName(const std::string& sName);
  void SetSheet(host::Worksheet*& ExcelSheet);
  std::int32_t GetLanguageCount();
  std::string GetLanguage(std::int32_t m_Index);
  void SetLanguage(std::int32_t m_Index);
  std::string GetIdText(const std::string& id);
  std::int16_t GetExlVersion();
  void SaveSetting(std::string& val1, std::string& val2);
  std::string LoadSetting(std::string& val1, std::string& val2);
  std::string GetINI();

  // Logging engine.
  void StartTimer(std::int32_t& lngIntv);
  void PauseTimer();
  void Stop_Pause();
  void StopTimer();
  void SetNumberOfReading(std::int32_t m_count);
  void AddChart(std::int16_t& val1, bool& val2);
  void SetAtTime(const std::string& var);
  void SetBegin(std::int32_t iVal);
  void SetTerimnatingUpon(std::int32_t iVal);
  void SetStopTime(const std::string& var_h, const std::string& var_n, const std::string& var_s,
                   std::int32_t var_Intv);

  // Device search and session.
  void FindDevice();
  void FindTCPIPDevice(std::int16_t cnt, const std::string& add0);
  void FindRsrc(const std::string& add0, const std::string& add1);
  std::string FindRsrc2(const std::string& add0);
  void GetDevSesn(std::int32_t nList, std::int32_t dfltRM_, std::string rsrcName);
  void GetIDN(std::int16_t i);
  void RMClose();

  // Read access to the search table for front ends and tests.
  const std::array<std::string, 4>& devInfo(int row) const {
    return m_DevInfo.at(static_cast<std::size_t>(row));
  }

  ViSession m_wkSesn = 0;
  std::int16_t m_DevCount = 0;
  ViFindList fList = 0;
  ViSession dfltRM = 0;
  std::string m_IDNbuff, m_IDNAddr;
  ViSession m_IDNSesn = 0;
  ViSession sesn = 0;
  std::int32_t retcount = 0;
  std::int32_t USBRM = 0, GPIBRM = 0, TCPIPRM = 0;

 private:
  void SetupToolbar();
  // The identification exchange; false when the session refuses the time-out (it is closed).
  bool identify(ViSession s, std::string& buffer);
  bool isThisModel(const std::string& reply) const;
  void recordDevice(const std::string& reply, const std::string& rsrc, ViSession s, ViSession rm);
  std::string readProfile(const std::string& section, const std::string& key,
                          const std::string& dflt);
  void show(const std::string& text, common::Prompter::Icon icon);

  std::string m_Maker = "Veltrano Labs";
  std::array<std::string, 2> m_Model{"6284", "6284"};
  std::string m_UsbExprHex = "USB[0-9]::0x1E3B::0x0A6F::?*INSTR";
  std::string m_UsbExprDec = "USB[0-9]::7739::2671::?*INSTR";
  std::string m_IniRelPath = kIniRelPath;
  std::array<std::array<std::string, 4>, 256> m_DevInfo{};
  std::array<std::string, 256> m_TcpAddr{};
  std::function<void(const std::string&)> openHelp_;
};

}  // namespace meterlog
