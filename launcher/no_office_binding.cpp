// Built when the LibreOffice SDK was not found: no office host can be created.
#include <memory>

#include "launcher/office_binding.h"

namespace launcher {
namespace {

class NoOfficeBinding : public HostBinding {
 public:
  std::unique_ptr<WordProcessorHost> createWordProcessor() override { fail("word processor"); }
  std::unique_ptr<SpreadsheetHost> createSpreadsheet() override { fail("spreadsheet"); }

 private:
  [[noreturn]] static void fail(const char* what) {
    throw HostFailure(
        HostFailure::kCannotCreateObject,
        std::string("Cannot create the ") + what + " host: this build has no office binding");
  }
};

}  // namespace

std::unique_ptr<HostBinding> makeOfficeBinding() {
  return std::make_unique<NoOfficeBinding>();
}

}  // namespace launcher
