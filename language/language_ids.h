#pragma once
// The front panel's translated texts: every language id with its built-in English text, the
// main menu's keys, and the entry lists of the translated combo boxes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace language {

// A language id (the key in the language file, written as the file has it: "003" keeps its
// zeros) and the English text shown when the file has no value for it.
struct TextId {
  std::string_view id;
  std::string_view english;

  friend bool operator==(const TextId&, const TextId&) = default;
};

// Every id outside the menu, in id order. Ids shown in two places with different English texts
// (514, 727, 728) appear twice, once per text; a value in the file replaces both.
std::span<const TextId> textIds();

// --- main menu ----------------------------------------------------------------------------

inline constexpr int kMenuCount = 5;
inline constexpr int kMenuColumns = 5;

// The built-in English menu texts: row m is menu m, column 0 its title, column i + 1 the entry at
// position i (separators count as positions and have an empty text).
std::string_view menuDefault(int menu, int column);

// "6" + (menu + 5) + "1": the key of a menu's title.
std::string menuTitleKey(int menu);
// "6" + (menu + 5) + (position + 2): the key of the entry at a position (separators counted).
std::string menuEntryKey(int menu, int position);

struct MenuEntryText {
  int position;   // in the drop-down, separators counted
  int commandId;  // never 0: separators have no text and are left out
  std::string key;
  std::string_view english;
};

struct MenuText {
  std::string titleKey;
  std::string_view titleEnglish;
  std::vector<MenuEntryText> entries;
};

// The main menu, menu by menu, with the command id of each entry.
std::vector<MenuText> mainMenuTexts();

// Every id of the program: the menu keys followed by textIds().
std::vector<TextId> allTextIds();

// --- combo boxes --------------------------------------------------------------------------

// The totalize gate's external-stop list ("Pos", "Neg", "Time"), whose third entry shows the stop
// time edit 1042. It has no control id of its own elsewhere; 1041 is free and sits between the
// "Stop" label (1040) and that edit.
inline constexpr int kTotalizeStopList = 1041;

// Combo boxes that show the same choice and are refilled together, with their entries in order.
struct ComboList {
  std::span<const int> comboIds;
  std::span<const TextId> entries;
};

std::span<const ComboList> translatedComboLists();

// The entries of a translated combo box in list order; empty for a combo that is not translated.
std::span<const TextId> comboEntries(int comboId);

}  // namespace language
