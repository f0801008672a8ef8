#pragma once
// The launcher's hosts in LibreOffice: Writer for the template, Calc for the add-in workbook.
// docs/launcher.md says how each operation maps and which have no counterpart.

#include <functional>
#include <memory>
#include <string>

#include "launcher/host_binding.h"
#include "launcher/libreoffice/office_session.h"

namespace launcher {

// The logging extension that installing the add-in puts into the office.
struct ExtensionSource {
  std::string packagePath;      // the .oxt
  std::string version;          // the version it carries
  std::string toolbarResource;  // its toolbar, shown in every spreadsheet window
};

class LibreOfficeBinding : public HostBinding {
 public:
  using SessionFactory = std::function<std::shared_ptr<office::OfficeSession>()>;
  // `addInFolder`: where AddIns.Add copies the add-in file; `extension`: what marking the add-in
  // installed installs.
  LibreOfficeBinding(SessionFactory sessions, std::string addInFolder, ExtensionSource extension);

  std::unique_ptr<WordProcessorHost> createWordProcessor() override;
  std::unique_ptr<SpreadsheetHost> createSpreadsheet() override;

 private:
  std::shared_ptr<office::OfficeSession> session();
  SessionFactory sessions_;
  std::string addInFolder_;
  ExtensionSource extension_;
};

// The suite's own extension: defaultExtensionPackage(), this build's version, its toolbar.
ExtensionSource defaultExtensionSource();

// The add-in folder: $MODEL6284_ADDIN_FOLDER, else $XDG_DATA_HOME/model6284/addins, else
// ~/.local/share/model6284/addins.
std::string defaultAddInFolder();

}  // namespace launcher
