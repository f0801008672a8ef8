#pragma once
// The add-in toolbar's commands: "vnd.meterlog.toolbar:" followed by the macro name the
// logging library binds to the button ("CTRAbout" ... "CTRTimerStop"), so a command names
// its button by the same word in the toolbar, in the library and in a Basic macro.

#include <string_view>

namespace office::extension::toolbar {

inline constexpr std::u16string_view kProtocol = u"vnd.meterlog.toolbar:";

struct Command {
  int position;  // 1 to 9, as in ToolbarModel
  std::u16string_view macro;
};

inline constexpr Command kCommands[] = {
    {1, u"CTRAbout"},      {2, u"CTRConnect"},    {3, u"CTRFiles"},
    {4, u"CTRFuncs"},      {5, u"CTRMeas"},       {6, u"CTRChart"},
    {7, u"CTRTimerStart"}, {8, u"CTRTimerPause"}, {9, u"CTRTimerStop"},
};

// The button's position for a command URL; 0 for anything that is not one of ours.
constexpr int positionOf(std::u16string_view url) {
  if (url.substr(0, kProtocol.size()) != kProtocol) return 0;
  const std::u16string_view path = url.substr(kProtocol.size());
  for (const Command& c : kCommands)
    if (c.macro == path) return c.position;
  return 0;
}

}  // namespace office::extension::toolbar
