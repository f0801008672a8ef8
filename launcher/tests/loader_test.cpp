#include "launcher/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <string>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "launcher/testing/recording_binding.h"

namespace launcher {
namespace {

using common::Prompter;
using common::testing::RecordingPrompter;
using testing::RecordingBinding;
using testing::RecordingOptions;
using Lines = std::vector<std::string>;

const Lines kToolbarSteps = {
    "CommandBars(Tevra 6284 Tevra-Link)",
    "Controls.Item(1)",
    "Controls(1).OnAction=CTRAbout",
    "Controls.Item(1)",
    "Controls(1).ToolTipText=About Tevra 6284 Tevra-Link",
    "Controls.Item(2)",
    "Controls(2).OnAction=CTRConnect",
    "Controls.Item(2)",
    "Controls(2).ToolTipText=Connect to Device",
    "Controls.Item(3)",
    "Controls(3).OnAction=CTRFiles",
    "Controls.Item(3)",
    "Controls(3).ToolTipText=File Access",
    "Controls.Item(4)",
    "Controls(4).OnAction=CTRFuncs",
    "Controls.Item(4)",
    "Controls(4).ToolTipText=Set up Instrument",
    "Controls.Item(5)",
    "Controls(5).OnAction=CTRMeas",
    "Controls.Item(5)",
    "Controls(5).ToolTipText=Get Single Reading",
    "CommandBar.Visible=true",
    "Documents.Save(true)",
};

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct LoadRun {
  RecordingBinding binding;
  RecordingPrompter prompter;
  LoadResult result;
  LoadRun(const std::string& commandLine, RecordingOptions options = {})
      : binding(std::move(options)) {
    result = load(commandLine, binding, prompter);
  }
};

TEST(LikePattern, WholeTextCaseSensitiveWildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"/home/u/Tevra.dot", "*.dot", true},
      {".dot", "*.dot", true},
      {"a.DOT", "*.dot", false},
      {"a.dotx", "*.dot", false},
      {"\"a b.xla\"", "*.xla", false},
      {"a.dot.xla", "*.xla", true},
      {"x.xla", "?.xla", true},
      {"xy.xla", "?.xla", false},
      {"abcabd", "*abd", true},
      {"", "*", true},
      {"", "*.dot", false},
      {"a*b", "a*b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(likePattern(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(CommandLineText, JoinsArgumentsWithSpaces) {
  const char* argv[] = {"model6284-load", "/tmp/My", "Add-in.xla"};
  EXPECT_EQ(commandLineText(3, argv), "/tmp/My Add-in.xla");
  EXPECT_EQ(commandLineText(1, argv), "");
}

TEST(CommandLineText, OptionsComeBeforeThePathAndDoubleDashEndsThem) {
  struct Case {
    std::vector<const char*> args;
    bool toolkit;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{"--", "--odd", "name.xla"}, false, "--odd name.xla"},
      {{"/tmp/a.xla", "--version"}, false, "/tmp/a.xla --version"},  // part of the path
      {{"-platform", "offscreen", "/tmp/a.xla"}, true, "/tmp/a.xla"},
      {{"-platform", "offscreen", "/tmp/a.xla"}, false, std::nullopt},
      {{"--bogus", "/tmp/a.xla"}, false, std::nullopt},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"model6284-load"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int status = -1;
    std::optional<std::string> text =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), c.toolkit, status);
    EXPECT_EQ(text, c.text) << (c.args.empty() ? "" : c.args[0]);
    if (!c.text) {
      EXPECT_EQ(status, 2);
    }
  }
}

TEST(Load, TemplateOfVersion11SetsUpTheToolbarAndSaves) {
  LoadRun run("/opt/t/Tevra6284.dot");
  EXPECT_EQ(run.binding.log(),
            concat({{"create Word.Application", "Documents.Add(/opt/t/Tevra6284.dot)", "Version"},
                    kToolbarSteps,
                    {"Visible=true"}}));
  EXPECT_EQ(run.result.outcome, LoadResult::Outcome::Opened);
  EXPECT_EQ(run.result.label, "Open /opt/t/Tevra6284.dot");
  EXPECT_TRUE(run.prompter.calls().empty());
}

TEST(Load, VersionDecidesTheToolbarByItsLeadingNumber) {
  struct Case {
    const char* version;
    bool toolbar;
  } cases[] = {{"10.0", false}, {"9.0", false}, {"11.0", true},
               {"12.0", true},  {"7.4", false}, {"", false}};
  for (const Case& c : cases) {
    RecordingOptions options;
    options.version = c.version;
    LoadRun run("t.dot", options);
    Lines expected = {"create Word.Application", "Documents.Add(t.dot)", "Version"};
    if (c.toolbar) expected.insert(expected.end(), kToolbarSteps.begin(), kToolbarSteps.end());
    expected.push_back("Visible=true");
    EXPECT_EQ(run.binding.log(), expected) << c.version;
    EXPECT_EQ(run.result.outcome, LoadResult::Outcome::Opened);
  }
}

TEST(Load, ToolbarFailuresAreSkippedOneStepAtATime) {
  RecordingOptions options;
  options.missingControls = {2, 4};
  options.failing = {"Controls(1).ToolTipText", "Documents.Save"};
  LoadRun run("t.dot", options);
  const Lines& log = run.binding.log();
  // A missing control skips both its steps; the others still get theirs, the bar still shows.
  auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(has("Controls(1).OnAction=CTRAbout"));
  EXPECT_FALSE(has("Controls(2).OnAction=CTRConnect"));
  EXPECT_TRUE(has("Controls(3).ToolTipText=File Access"));
  EXPECT_FALSE(has("Controls(4).OnAction=CTRFuncs"));
  EXPECT_TRUE(has("Controls(5).OnAction=CTRMeas"));
  EXPECT_TRUE(has("CommandBar.Visible=true"));
  EXPECT_EQ(log.back(), "Visible=true");
  EXPECT_EQ(run.result.outcome, LoadResult::Outcome::Opened);
  EXPECT_TRUE(run.prompter.calls().empty());
}

TEST(Load, MissingCommandBarStillSavesAndShows) {
  RecordingOptions options;
  options.hasCommandBar = false;
  LoadRun run("t.dot", options);
  EXPECT_EQ(run.binding.log(),
            (Lines{"create Word.Application", "Documents.Add(t.dot)", "Version",
                   "CommandBars(Tevra 6284 Tevra-Link)", "Documents.Save(true)", "Visible=true"}));
  EXPECT_TRUE(run.prompter.calls().empty());
}

TEST(Load, AddInOpensInstallsAndShows) {
  LoadRun run("/opt/t/Tevra6284.xla");
  EXPECT_EQ(
      run.binding.log(),
      (Lines{"create Excel.Application", "workbooks.open(/opt/t/Tevra6284.xla)", "workbooks.Count",
             "AddIns.Add(/opt/t/Tevra6284.xla, true)", "AddIn.Installed=true", "Visible=true"}));
  EXPECT_EQ(run.result.label, "Open /opt/t/Tevra6284.xla");
}

TEST(Load, EmptyOfficeGetsAWorkbookBeforeTheAddIn) {
  RecordingOptions options;
  options.workbooksAfterOpen = 0;
  LoadRun run("a.xla", options);
  EXPECT_EQ(run.binding.log(), (Lines{"create Excel.Application", "workbooks.open(a.xla)",
                                      "workbooks.Count", "workbooks.Add", "AddIns.Add(a.xla, true)",
                                      "AddIn.Installed=true", "Visible=true"}));
}

TEST(Load, OtherFilesAreRefusedWithoutTouchingAHost) {
  for (const char* line :
       {"A.XLA", "b.Dot", "\"/tmp/a.xla\"", "\"/tmp/t.dot\"", "c.xlam", "", "book.xls"}) {
    LoadRun run(line);
    EXPECT_TRUE(run.binding.log().empty()) << line;
    EXPECT_EQ(run.result.outcome, LoadResult::Outcome::WrongFile) << line;
    EXPECT_EQ(run.result.label, "") << line;
    ASSERT_EQ(run.prompter.calls().size(), 1u) << line;
    EXPECT_EQ(run.prompter.calls()[0].text, "Open File Use *.dot *.xla");
    EXPECT_EQ(run.prompter.calls()[0].caption, "Start Model 6284 Toolbar");
    EXPECT_EQ(run.prompter.calls()[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(run.prompter.calls()[0].buttons, Prompter::Buttons::Ok);
  }
}

TEST(Load, HostFailuresShowTheErrorAndLeaveTheHostHidden) {
  struct Case {
    const char* file;
    const char* failing;
    const char* lastOperation;
  } cases[] = {
      {"t.dot", "create Word.Application", "create Word.Application"},
      {"t.dot", "Documents.Add", "Documents.Add(t.dot)"},
      {"t.dot", "Version", "Version"},
      {"t.dot", "Visible", "Visible=true"},
      {"a.xla", "create Excel.Application", "create Excel.Application"},
      {"a.xla", "workbooks.open", "workbooks.open(a.xla)"},
      {"a.xla", "workbooks.Count", "workbooks.Count"},
      {"a.xla", "AddIns.Add", "AddIns.Add(a.xla, true)"},
      {"a.xla", "AddIn.Installed", "AddIn.Installed=true"},
  };
  for (const Case& c : cases) {
    RecordingOptions options;
    options.failing = {c.failing};
    options.failureNumber = 1004;
    LoadRun run(c.file, options);
    EXPECT_EQ(run.binding.log().back(), c.lastOperation) << c.failing;
    EXPECT_EQ(run.result.outcome, LoadResult::Outcome::Failed) << c.failing;
    EXPECT_EQ(run.result.label, "") << c.failing;
    ASSERT_EQ(run.prompter.calls().size(), 1u) << c.failing;
    EXPECT_EQ(run.prompter.calls()[0].text,
              "Error Num: 1004\n" + std::string(c.failing) + " failed\n");
    EXPECT_EQ(run.prompter.calls()[0].caption, "Start Model 6284 Toolbar");
    EXPECT_EQ(run.prompter.calls()[0].icon, Prompter::Icon::Error);
  }
}

TEST(Load, FailureWhileAddingTheEmptyWorkbookIsReported) {
  RecordingOptions options;
  options.workbooksAfterOpen = 0;
  options.failing = {"workbooks.Add"};
  options.failureNumber = 429;
  LoadRun run("a.xla", options);
  EXPECT_EQ(run.binding.log().back(), "workbooks.Add");
  ASSERT_EQ(run.prompter.calls().size(), 1u);
  EXPECT_EQ(run.prompter.calls()[0].text, "Error Num: 429\nworkbooks.Add failed\n");
}

}  // namespace
}  // namespace launcher
