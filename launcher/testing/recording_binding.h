#pragma once
// Test binding: records every host operation as a line of text, in order, and fails the
// operations it is told to fail.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/host_binding.h"

namespace launcher::testing {

struct RecordingOptions {
  std::string version = "11.0";
  int workbooksAfterOpen = 1;
  bool hasCommandBar = true;
  std::set<int> missingControls;
  // Operations (the text recorded, up to its first '(' or '=') that throw HostFailure.
  std::set<std::string> failing;
  int failureNumber = 1004;
};

class RecordingBinding : public HostBinding {
 public:
  explicit RecordingBinding(RecordingOptions options = {}) : options_(std::move(options)) {}

  std::unique_ptr<WordProcessorHost> createWordProcessor() override;
  std::unique_ptr<SpreadsheetHost> createSpreadsheet() override;

  const std::vector<std::string>& log() const { return log_; }

  // Records `operation`, then throws when it is one of the failing ones.
  void perform(const std::string& operation) {
    log_.push_back(operation);
    std::string key = operation.substr(0, operation.find_first_of("(="));
    if (options_.failing.count(key) != 0)
      throw HostFailure(options_.failureNumber, key + " failed");
  }
  const RecordingOptions& options() const { return options_; }

 private:
  RecordingOptions options_;
  std::vector<std::string> log_;
};

class RecordingControl : public CommandBarControl {
 public:
  RecordingControl(RecordingBinding& b, int position) : b_(b), position_(position) {}
  void setOnAction(const std::string& macro) override {
    b_.perform(prefix() + "OnAction=" + macro);
  }
  void setToolTipText(const std::string& text) override {
    b_.perform(prefix() + "ToolTipText=" + text);
  }

 private:
  std::string prefix() const { return "Controls(" + std::to_string(position_) + ")."; }
  RecordingBinding& b_;
  int position_;
};

class RecordingCommandBar : public CommandBar {
 public:
  explicit RecordingCommandBar(RecordingBinding& b) : b_(b) {
    for (int i = 1; i <= 5; ++i) controls_.push_back(std::make_unique<RecordingControl>(b, i));
  }
  CommandBarControl& control(int position) override {
    b_.perform("Controls.Item(" + std::to_string(position) + ")");
    if (position < 1 || position > 5 || b_.options().missingControls.count(position) != 0)
      throw HostFailure(5, "Invalid procedure call or argument");
    return *controls_[position - 1];
  }
  void setVisible(bool visible) override {
    b_.perform(std::string("CommandBar.Visible=") + (visible ? "true" : "false"));
  }

 private:
  RecordingBinding& b_;
  std::vector<std::unique_ptr<RecordingControl>> controls_;
};

class RecordingWord : public WordProcessorHost {
 public:
  explicit RecordingWord(RecordingBinding& b) : b_(b), bar_(b) {}
  void setVisible(bool visible) override {
    b_.perform(std::string("Visible=") + (visible ? "true" : "false"));
  }
  void addDocument(const std::string& path) override { b_.perform("Documents.Add(" + path + ")"); }
  std::string version() override {
    b_.perform("Version");
    return b_.options().version;
  }
  CommandBar& commandBar(const std::string& name) override {
    b_.perform("CommandBars(" + name + ")");
    if (!b_.options().hasCommandBar) throw HostFailure(5, "Invalid procedure call or argument");
    return bar_;
  }
  void saveDocuments(bool noPrompt) override {
    b_.perform(std::string("Documents.Save(") + (noPrompt ? "true" : "false") + ")");
  }

 private:
  RecordingBinding& b_;
  RecordingCommandBar bar_;
};

class RecordingAddIn : public AddIn {
 public:
  explicit RecordingAddIn(RecordingBinding& b) : b_(b) {}
  void setInstalled(bool installed) override {
    b_.perform(std::string("AddIn.Installed=") + (installed ? "true" : "false"));
  }

 private:
  RecordingBinding& b_;
};

class RecordingSpreadsheet : public SpreadsheetHost {
 public:
  explicit RecordingSpreadsheet(RecordingBinding& b) : b_(b), addIn_(b) {}
  void setVisible(bool visible) override {
    b_.perform(std::string("Visible=") + (visible ? "true" : "false"));
  }
  void openWorkbook(const std::string& path) override {
    b_.perform("workbooks.open(" + path + ")");
    count_ = b_.options().workbooksAfterOpen;
  }
  int workbookCount() override {
    b_.perform("workbooks.Count");
    return count_;
  }
  void addWorkbook() override {
    b_.perform("workbooks.Add");
    ++count_;
  }
  AddIn& addAddIn(const std::string& path, bool copyFile) override {
    b_.perform("AddIns.Add(" + path + ", " + (copyFile ? "true" : "false") + ")");
    return addIn_;
  }

 private:
  RecordingBinding& b_;
  RecordingAddIn addIn_;
  int count_ = 0;
};

inline std::unique_ptr<WordProcessorHost> RecordingBinding::createWordProcessor() {
  perform("create Word.Application");
  return std::make_unique<RecordingWord>(*this);
}

inline std::unique_ptr<SpreadsheetHost> RecordingBinding::createSpreadsheet() {
  perform("create Excel.Application");
  return std::make_unique<RecordingSpreadsheet>(*this);
}

}  // namespace launcher::testing
