// A program built against the installed logging library through find_package: its settings
// round trip and language list, with the library's messages caught by our own prompter.
#include <cstdio>
#include <string>

#include "common/prompter.h"
#include "meterlog/application.h"

namespace {

class CountingPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string&, Icon, Buttons buttons) override {
    std::printf("message: %s\n", text.c_str());
    ++count;
    return common::defaultButton(buttons);
  }
  int count = 0;
};

}  // namespace

int main() {
  CountingPrompter prompter;
  meterlog::Platform platform;
  platform.prompter = &prompter;
  meterlog::Application app(platform);
  std::string key = "Interval", value = "250";
  app.SaveSetting(key, value);
  std::string fallback = "none";
  std::string read = app.LoadSetting(key, fallback);
  // The count is the last index of the settings file's language list.
  const bool languages = app.GetLanguageCount() == 1 && app.GetLanguage(1) == "Chinese(Simplify)";
  std::printf("Interval=%s languages=%d messages=%d\n", read.c_str(), languages, prompter.count);
  ViSession rm = VI_NULL;  // visa.h comes along with the library's headers
  const bool visa = viOpenDefaultRM(&rm) >= VI_SUCCESS;
  if (visa) viClose(rm);
  return read == "250" && languages && prompter.count == 0 && visa ? 0 : 1;
}
