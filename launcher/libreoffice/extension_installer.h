#pragma once
// Puts the logging extension into a running office for the user, as the office's own extension
// manager does for `unopkg add`, and shows its toolbar in the spreadsheet windows.

#include <string>

#include "launcher/libreoffice/office_session.h"

namespace office {

inline constexpr const char* kExtensionIdentifier = "org.model6284.meterlog";

enum class ExtensionChange {
  None,       // already there, enabled and of this version (for the user or for all users)
  Enabled,    // there but disabled: enabled
  Installed,  // missing or of another version: added for the user
};

// Installs the package at `packagePath` (an .oxt) for the user unless an enabled extension with
// the same identifier and `version` is deployed. Throws OfficeError with the office's reason.
ExtensionChange ensureExtension(const OfficeSession& session, const std::string& packagePath,
                                const std::string& identifier, const std::string& version);

// Shows the toolbar `resourceUrl` ("private:resource/toolbar/...") in every spreadsheet window;
// returns how many windows show it.
int showToolbarInSpreadsheets(const OfficeSession& session, const std::string& resourceUrl);

// The extension package the suite installs: $MODEL6284_EXTENSION when set, else
// share/model6284/meterlog-office.oxt beside the program's own bin/ folder (in a build tree,
// where that is missing, the package built there).
std::string defaultExtensionPackage();

}  // namespace office
