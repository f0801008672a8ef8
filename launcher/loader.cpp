#include "launcher/loader.h"

#include <exception>
#include <memory>
#include <vector>

#include "common/c_number.h"
#include "common/command_line.h"

namespace launcher {

bool likePattern(const std::string& text, const std::string& pattern) {
  // Greedy match with backtracking to the last star.
  std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) && pattern[p] != '*') {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string commandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::optional<std::string> parseCommandLine(int argc, const char* const* argv, bool toolkit,
                                            int& exitStatus) {
  common::CommandLine cli("model6284-load",
                          "Usage: model6284-load [--] FILE\n"
                          "\n"
                          "Opens the add-in workbook FILE (*.xla) or the toolbar template FILE "
                          "(*.dot) in the\n"
                          "office, shows \"Open FILE\" for a moment and ends; the office keeps "
                          "running. The words\n"
                          "of FILE may be given unquoted: they are joined by single spaces. -- "
                          "ends the options,\n"
                          "for a FILE that starts with -.\n"
                          "  --help     this text\n"
                          "  --version  the program's name and version\n");
  if (toolkit) cli.toolkitOptions();
  const common::CommandLine::Parsed parsed =
      cli.parse(argc, argv, common::CommandLine::Order::OptionsFirst);
  if (std::optional<int> status = cli.answer(parsed)) {
    exitStatus = *status;
    return std::nullopt;
  }
  std::vector<const char*> words{argc > 0 ? argv[0] : ""};
  for (const std::string& operand : parsed.operands) words.push_back(operand.c_str());
  return commandLineText(static_cast<int>(words.size()), words.data());
}

namespace {

// The template's toolbar: each step ignores its own failure, as a missing bar or control must
// not stop the template from opening.
template <typename Step>
void ignoringFailure(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void prepareToolbar(WordProcessorHost& word) {
  struct ControlSetup {
    const char* macro;
    std::string tip;
  };
  const ControlSetup controls[] = {
      {"CTRAbout", std::string("About ") + kToolbarName},
      {"CTRConnect", "Connect to Device"},
      {"CTRFiles", "File Access"},
      {"CTRFuncs", "Set up Instrument"},
      {"CTRMeas", "Get Single Reading"},
  };
  CommandBar* bar = nullptr;
  ignoringFailure([&] { bar = &word.commandBar(kToolbarName); });
  for (int i = 1; i <= 5; ++i) {
    const ControlSetup& setup = controls[i - 1];
    ignoringFailure([&] {
      if (bar == nullptr) throw HostFailure(91, "Object variable not set");
      bar->control(i).setOnAction(setup.macro);
    });
    ignoringFailure([&] {
      if (bar == nullptr) throw HostFailure(91, "Object variable not set");
      bar->control(i).setToolTipText(setup.tip);
    });
  }
  ignoringFailure([&] {
    if (bar != nullptr) bar->setVisible(true);
  });
  ignoringFailure([&] { word.saveDocuments(true); });
}

}  // namespace

LoadResult load(const std::string& commandLine, HostBinding& binding, common::Prompter& prompter) {
  LoadResult result;
  try {
    std::unique_ptr<OfficeHost> host;
    if (likePattern(commandLine, "*.dot")) {
      auto word = binding.createWordProcessor();
      word->addDocument(commandLine);
      // The command-bar object model the toolbar part relies on exists from generation 11.
      if (common::atof(word->version()) >= 11) prepareToolbar(*word);
      host = std::move(word);
    } else if (likePattern(commandLine, "*.xla")) {
      auto sheet = binding.createSpreadsheet();
      sheet->openWorkbook(commandLine);
      if (sheet->workbookCount() == 0) sheet->addWorkbook();
      sheet->addAddIn(commandLine, true).setInstalled(true);
      host = std::move(sheet);
    } else {
      prompter.message(kWrongFileMessage, kTitle, common::Prompter::Icon::Error,
                       common::Prompter::Buttons::Ok);
      result.outcome = LoadResult::Outcome::WrongFile;
      return result;
    }
    host->setVisible(true);
    result.label = "Open " + commandLine;
    result.outcome = LoadResult::Outcome::Opened;
    // Releasing the host object leaves the office running with the file.
  } catch (const HostFailure& e) {
    prompter.message("Error Num: " + std::to_string(e.number()) + "\n" + e.what() + "\n", kTitle,
                     common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
    result.outcome = LoadResult::Outcome::Failed;
  } catch (const std::exception& e) {
    prompter.message(
        "Error Num: " + std::to_string(HostFailure::kAutomationError) + "\n" + e.what() + "\n",
        kTitle, common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
    result.outcome = LoadResult::Outcome::Failed;
  }
  return result;
}

}  // namespace launcher
