// The component library's entry points: the office's shared-library loader asks for a factory
// by implementation name; every implementation of the library has registered itself.
#include <uno/lbnames.h>
#include <com/sun/star/lang/XSingleComponentFactory.hpp>
#include <cppuhelper/factory.hxx>

#include "launcher/libreoffice/extension/component_registry.h"

using namespace com::sun::star;

extern "C" SAL_DLLPUBLIC_EXPORT void component_getImplementationEnvironment(
    const char** envTypeName, uno_Environment** /*env*/) {
  *envTypeName = CPPU_CURRENT_LANGUAGE_BINDING_NAME;
}

extern "C" SAL_DLLPUBLIC_EXPORT void* component_getFactory(const char* implementationName,
                                                           void* /*serviceManager*/,
                                                           void* /*registryKey*/) {
  if (!implementationName) return nullptr;
  const auto* implementation = office::extension::findImplementation(implementationName);
  if (!implementation) return nullptr;
  uno::Sequence<rtl::OUString> services(static_cast<sal_Int32>(implementation->services.size()));
  for (std::size_t i = 0; i < implementation->services.size(); ++i)
    services.getArray()[i] = rtl::OUString::createFromAscii(implementation->services[i].c_str());
  uno::Reference<lang::XSingleComponentFactory> factory = cppu::createSingleComponentFactory(
      implementation->create, rtl::OUString::createFromAscii(implementation->name.c_str()),
      services);
  if (!factory.is()) return nullptr;
  // The loader takes over one reference.
  factory->acquire();
  return factory.get();
}
