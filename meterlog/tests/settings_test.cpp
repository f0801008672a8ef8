// Settings file location, languages, saved settings and the spreadsheet version.
#include <gtest/gtest.h>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/memory_host.h"
#include "test_support.h"

namespace meterlog {
namespace {

constexpr const char* kLoss = "Loss of important files, please re-install the application.";

class SettingsTest : public ::testing::Test {
 protected:
  testing::SharedDocuments docs_{"settings"};
  common::testing::RecordingPrompter prompter_;
  Application app_{Platform{&prompter_, nullptr, nullptr, {}}};
};

TEST_F(SettingsTest, FindsTheFileUnderTheSharedDocumentsFolder) {
  docs_.write("[Information]\n");
  EXPECT_EQ(app_.GetINI(), (docs_.root / "Tevra/Counter/6284/Tevra6284.ini").string());
  EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(SettingsTest, LanguagesFromTheInformationSection) {
  docs_.write(
      "[Information]\r\nLanguage=English(U.S),Chinese(Simplify),Chinese(Traditional)\r\n"
      "[Chinese(Simplify)]\r\n700=\xe5\xbc\x80\xe5\xa7\x8b\r\n");
  EXPECT_EQ(app_.GetLanguageCount(), 2);
  EXPECT_EQ(app_.GetLanguage(0), "English(U.S)");
  EXPECT_EQ(app_.GetLanguage(2), "Chinese(Traditional)");
  app_.SetLanguage(1);
  EXPECT_EQ(app_.GetIdText("700"), "\xe5\xbc\x80\xe5\xa7\x8b");
  EXPECT_EQ(app_.GetIdText("711"), "711");  // no such key: the id itself

  try {
    app_.SetLanguage(3);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), AutomationError::Kind::Subscript);
  }
  EXPECT_EQ(logState().m_Language, "Chinese(Simplify)");
}

TEST_F(SettingsTest, WithoutALanguageKeyTheDefaultIsTheOnlyLanguage) {
  docs_.write("[Information]\nNumPoints=5\n");
  EXPECT_EQ(app_.GetLanguageCount(), 0);
  EXPECT_EQ(app_.GetLanguage(0), "English(U.S)");
}

TEST_F(SettingsTest, SaveKeepsOtherLinesAndLoadReturnsTextOrDefault) {
  docs_.write("; add-in settings\n[Information]\nMaxLimit=1.5E+06\nLanguage=English(U.S)\n");
  std::string key = "MaxLimit", empty;
  EXPECT_EQ(app_.LoadSetting(key, empty), "1.5E+06");
  std::string missing = "MiniLimit";
  EXPECT_EQ(app_.LoadSetting(missing, empty), "");
  std::string dflt = "True", autoKey = "SetAutoMax";
  EXPECT_EQ(app_.LoadSetting(autoKey, dflt), "True");

  std::string interval = "Interval", value = "250";
  app_.SaveSetting(interval, value);
  EXPECT_EQ(docs_.read(),
            "; add-in settings\n[Information]\nMaxLimit=1.5E+06\nLanguage=English(U.S)\n"
            "Interval=250\n");
  EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(SettingsTest, LongValuesAreCutAt255Characters) {
  docs_.write("[Information]\nNote=" + std::string(300, 'x') + "\n");
  std::string key = "Note", empty;
  EXPECT_EQ(app_.LoadSetting(key, empty), std::string(255, 'x'));
}

TEST_F(SettingsTest, MissingFileWritesNothingAndComplainsAtEveryCall) {
  std::string key = "Interval", value = "250", empty;
  app_.SaveSetting(key, value);
  app_.SaveSetting(key, value);
  EXPECT_FALSE(std::filesystem::exists(docs_.ini));
  EXPECT_EQ(app_.LoadSetting(key, empty), "");
  EXPECT_EQ(app_.GetLanguageCount(), 0);
  EXPECT_EQ(app_.GetIdText("711"), "");
  ASSERT_EQ(prompter_.calls().size(), 5u);
  for (const auto& c : prompter_.calls()) {
    EXPECT_EQ(c.text, kLoss);
    EXPECT_EQ(c.caption, "Tevra 6284 Tevra-Link");
    EXPECT_EQ(c.icon, common::Prompter::Icon::Error);
  }
}

TEST(SettingsWithoutList, LanguageBeforeAnyCountIsATypeError) {
  logState().m_LangList.clear();
  Application app;
  try {
    app.GetLanguage(0);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), AutomationError::Kind::TypeMismatch);
  }
}

TEST_F(SettingsTest, SetAppReadsTheVersionAndPreparesTheToolbar) {
  for (auto [text, expected] : {std::pair{"11.0", 11}, {"12.0", 12}, {"16.0.1", 16}}) {
    memory::MemoryApplication excel(text);
    auto& bar = excel.addCommandBar("Tevra 6284 Tevra-Link");
    bar.controls[7].state.toolTipText = "stale";
    host::Application* p = &excel;
    app_.SetApp(p);
    EXPECT_EQ(app_.GetExlVersion(), expected) << text;
    EXPECT_EQ(bar.controls[0].state.onAction, "CTRAbout");
    EXPECT_EQ(bar.controls[0].state.toolTipText, "About Tevra 6284 Tevra-Link");
    EXPECT_EQ(bar.controls[3].state.toolTipText, "Set up Instrument");
    EXPECT_EQ(bar.controls[7].state.toolTipText, "PAUSE");
    EXPECT_EQ(bar.controls[8].state.onAction, "CTRTimerStop");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bar.controls[i].state.enabled, i < 6) << i;
  }
  memory::MemoryApplication noBar("12.0");
  host::Application* p = &noBar;
  EXPECT_THROW(app_.SetApp(p), host::HostError);
  host::Application* none = nullptr;
  EXPECT_THROW(app_.SetApp(none), AutomationError);
}

}  // namespace
}  // namespace meterlog
