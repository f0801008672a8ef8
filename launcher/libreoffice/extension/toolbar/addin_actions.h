#pragma once
// What the add-in's toolbar buttons do. Each action talks to the logging library only through
// its automation object (Meterlog.Application, one per office, called by member name as a
// macro would) and shows its dialogs with the office's dialog toolkit over the Calc window.

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace office::extension::toolbar {

// Runs the action of the button at `position` (1 About ... 9 STOP) for the Calc window `frame`.
// Errors end in a message box; nothing is thrown.
void runAction(
    int position,
    const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context,
    const com::sun::star::uno::Reference<com::sun::star::frame::XFrame>& frame);

}  // namespace office::extension::toolbar
