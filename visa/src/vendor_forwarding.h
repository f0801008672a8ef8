// Forwarding every VISA call to a vendor VISA library named by MODEL6284_VISA_LIBRARY.
#pragma once

#include "visa.h"

namespace visa {

struct VendorVisa {
  decltype(&::viOpenDefaultRM) viOpenDefaultRM;
  decltype(&::viFindRsrc) viFindRsrc;
  decltype(&::viFindNext) viFindNext;
  decltype(&::viParseRsrc) viParseRsrc;
  decltype(&::viOpen) viOpen;
  decltype(&::viClose) viClose;
  decltype(&::viSetAttribute) viSetAttribute;
  decltype(&::viGetAttribute) viGetAttribute;
  decltype(&::viStatusDesc) viStatusDesc;
  decltype(&::viRead) viRead;
  decltype(&::viWrite) viWrite;
  decltype(&::viClear) viClear;
  decltype(&::viGpibControlREN) viGpibControlREN;
  // Forwarded when the vendor library has them (nullptr otherwise: VI_ERROR_NSUP_OPER).
  decltype(&::viParseRsrcEx) viParseRsrcEx;
  decltype(&::viVPrintf) viVPrintf;
  decltype(&::viVSPrintf) viVSPrintf;
  decltype(&::viVScanf) viVScanf;
  decltype(&::viVSScanf) viVSScanf;
  decltype(&::viVQueryf) viVQueryf;
  decltype(&::viSetBuf) viSetBuf;
  decltype(&::viFlush) viFlush;
  decltype(&::viBufWrite) viBufWrite;
  decltype(&::viBufRead) viBufRead;

  // Status byte, triggers, locks and events: optional (null when the vendor library lacks one;
  // the call then reports VI_ERROR_NSUP_OPER).
  decltype(&::viReadSTB) viReadSTB;
  decltype(&::viAssertTrigger) viAssertTrigger;
  decltype(&::viLock) viLock;
  decltype(&::viUnlock) viUnlock;
  decltype(&::viEnableEvent) viEnableEvent;
  decltype(&::viDisableEvent) viDisableEvent;
  decltype(&::viDiscardEvents) viDiscardEvents;
  decltype(&::viWaitOnEvent) viWaitOnEvent;
  decltype(&::viInstallHandler) viInstallHandler;
  decltype(&::viUninstallHandler) viUninstallHandler;
};

// The vendor library when MODEL6284_VISA_LIBRARY names one that loaded with every function;
// nullptr otherwise. Decided once per process, at the first call.
VendorVisa* vendorVisa();
// True when the setting names a library that could not be loaded (viOpenDefaultRM then fails
// with VI_ERROR_LIBRARY_NFOUND rather than quietly using the built-in backends).
bool vendorVisaFailed();

}  // namespace visa
