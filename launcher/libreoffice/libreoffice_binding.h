#pragma once
// The launcher's hosts in LibreOffice: Writer for the template, Calc for the add-in workbook.
// docs/launcher.md says how each operation maps and which have no counterpart.

#include <functional>
#include <memory>
#include <string>

#include "launcher/host_binding.h"
#include "launcher/libreoffice/office_session.h"

namespace launcher {

class LibreOfficeBinding : public HostBinding {
 public:
  using SessionFactory = std::function<std::shared_ptr<office::OfficeSession>()>;
  // `addInFolder`: where AddIns.Add copies the add-in file.
  LibreOfficeBinding(SessionFactory sessions, std::string addInFolder);

  std::unique_ptr<WordProcessorHost> createWordProcessor() override;
  std::unique_ptr<SpreadsheetHost> createSpreadsheet() override;

 private:
  std::shared_ptr<office::OfficeSession> session();
  SessionFactory sessions_;
  std::string addInFolder_;
};

// The add-in folder: $MODEL6284_ADDIN_FOLDER, else $XDG_DATA_HOME/model6284/addins, else
// ~/.local/share/model6284/addins.
std::string defaultAddInFolder();

}  // namespace launcher
