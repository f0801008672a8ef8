#pragma once
// The protocol handler behind the add-in toolbar of every Calc window. The office creates one
// per frame; each button's controller registers a status listener, and every listener hears
// the button's state from ToolbarModel: enabled through IsEnabled, hidden or shown through a
// Visibility state, at once and after every change of the model. Pressing a button runs its
// action (addin_actions.h) unless the model has the button hidden or disabled.

#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XInterface.hpp>

namespace office::extension::toolbar {

inline constexpr char kImplementationName[] = "org.model6284.meterlog.ToolbarHandler";

// Creates a handler (the component's constructor for kImplementationName).
com::sun::star::uno::Reference<com::sun::star::uno::XInterface> createToolbarHandler(
    const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context);

}  // namespace office::extension::toolbar
