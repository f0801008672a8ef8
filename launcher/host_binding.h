#pragma once
// The office hosts the launcher drives, as the operations it needs from them. A binding creates
// the hosts; LibreOffice over UNO is one binding, tests use testing::RecordingBinding.
// Every failing operation throws HostFailure, which the launcher reports with its number.

#include <memory>
#include <stdexcept>
#include <string>

namespace launcher {

class HostFailure : public std::runtime_error {
 public:
  // The classic automation numbers the launcher may report.
  static constexpr int kCannotCreateObject = 429;
  static constexpr int kAutomationError = 440;
  static constexpr int kFileNotFound = 53;
  static constexpr int kNotSupported = 438;  // the object has no such member

  HostFailure(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

class CommandBarControl {
 public:
  virtual ~CommandBarControl() = default;
  virtual void setOnAction(const std::string& macro) = 0;
  virtual void setToolTipText(const std::string& text) = 0;
};

class CommandBar {
 public:
  virtual ~CommandBar() = default;
  virtual CommandBarControl& control(int position) = 0;  // from 1; throws when missing
  virtual void setVisible(bool visible) = 0;
};

class OfficeHost {
 public:
  virtual ~OfficeHost() = default;
  virtual void setVisible(bool visible) = 0;
};

class WordProcessorHost : public OfficeHost {
 public:
  // Documents.Add(template): a new document based on the template file.
  virtual void addDocument(const std::string& templatePath) = 0;
  virtual std::string version() = 0;
  virtual CommandBar& commandBar(const std::string& name) = 0;  // throws when missing
  // Documents.Save(noPrompt)
  virtual void saveDocuments(bool noPrompt) = 0;
};

class AddIn {
 public:
  virtual ~AddIn() = default;
  virtual void setInstalled(bool installed) = 0;
};

class SpreadsheetHost : public OfficeHost {
 public:
  virtual void openWorkbook(const std::string& path) = 0;
  virtual int workbookCount() = 0;
  virtual void addWorkbook() = 0;
  // AddIns.Add(path, copyFile)
  virtual AddIn& addAddIn(const std::string& path, bool copyFile) = 0;
};

class HostBinding {
 public:
  virtual ~HostBinding() = default;
  virtual std::unique_ptr<WordProcessorHost> createWordProcessor() = 0;
  virtual std::unique_ptr<SpreadsheetHost> createSpreadsheet() = 0;
};

}  // namespace launcher
