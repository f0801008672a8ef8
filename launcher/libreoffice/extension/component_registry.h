#pragma once
// The implementations of the extension's component library. Each one registers itself from its
// own source file at load time, so the library's single factory entry point knows them all:
//
//   static const bool registered = office::extension::registerImplementation(
//       {"org.model6284.meterlog.Thing", {"some.Service"}, &createThing});
//
// The generated .component file must list the same names (see this folder's CMakeLists.txt).

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XInterface.hpp>
#include <string>
#include <vector>

namespace office::extension {

using CreateFunction = com::sun::star::uno::Reference<com::sun::star::uno::XInterface> (*)(
    const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>&);

struct Implementation {
  std::string name;
  std::vector<std::string> services;
  CreateFunction create = nullptr;
};

// Adds one implementation; a second one with the same name replaces nothing and returns false.
bool registerImplementation(const Implementation& implementation);
// The implementation called `name`, or null.
const Implementation* findImplementation(const std::string& name);
std::vector<std::string> implementationNames();

}  // namespace office::extension
