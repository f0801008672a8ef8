/*
 * Loads, once per process, a VISA library named by an environment setting and fills a table of
 * pointers to its functions, so that calls can be forwarded to it. state() does the work inside
 * std::call_once, and vendorVisa() and vendorVisaFailed() only read what it left. When the setting
 * is absent or empty, both loaded and failed stay false. A library that will not open, or that
 * lacks any of the thirteen required functions, sets failed. Optional functions may stay null
 * while the library still counts as loaded.
 */
#include "vendor_forwarding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace visa {
namespace {

struct State {
  VendorVisa functions{};
  bool loaded = false;
  bool failed = false;
};

// Looks the name up and rejects a symbol equal to this library's own function of the same type. It
// returns true only for a distinct symbol, and it leaves the target null on failure so that
// optional entries read as absent.
template <typename F>
bool resolve(void* library, const char* name, F& target, F own) {
  void* symbol = ::dlsym(library, name);
  target = reinterpret_cast<F>(symbol);
  // A setting that names this very library would forward every call to itself.
  if (target == own) target = nullptr;
  return target != nullptr;
}

// The lambda runs exactly once, even when several threads make the first call together, and every
// later call returns the same State.
State& state() {
  static State s;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv("MODEL6284_VISA_LIBRARY");
    if (path == nullptr || *path == '\0') return;
    // RTLD_NOW binds all of the library's symbols while it loads, so a library with unresolved
    // dependencies fails here rather than in the middle of a later call.
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "model6284-visa: cannot load %s: %s\n", path, ::dlerror());
      s.failed = true;
      return;
    }
    VendorVisa& f = s.functions;
    // The && chain stops at the first function that is missing or points back at this library.
    bool ok = resolve(library, "viOpenDefaultRM", f.viOpenDefaultRM, &::viOpenDefaultRM) &&
              resolve(library, "viFindRsrc", f.viFindRsrc, &::viFindRsrc) &&
              resolve(library, "viFindNext", f.viFindNext, &::viFindNext) &&
              resolve(library, "viParseRsrc", f.viParseRsrc, &::viParseRsrc) &&
              resolve(library, "viOpen", f.viOpen, &::viOpen) &&
              resolve(library, "viClose", f.viClose, &::viClose) &&
              resolve(library, "viSetAttribute", f.viSetAttribute, &::viSetAttribute) &&
              resolve(library, "viGetAttribute", f.viGetAttribute, &::viGetAttribute) &&
              resolve(library, "viStatusDesc", f.viStatusDesc, &::viStatusDesc) &&
              resolve(library, "viRead", f.viRead, &::viRead) &&
              resolve(library, "viWrite", f.viWrite, &::viWrite) &&
              resolve(library, "viClear", f.viClear, &::viClear) &&
              resolve(library, "viGpibControlREN", f.viGpibControlREN, &::viGpibControlREN);
    if (!ok) {
      std::fprintf(stderr, "model6284-visa: %s lacks VISA functions (or is this library)\n", path);
      ::dlclose(library);
      // The table may still hold pointers into the closed library, but loaded stays false, so
      // vendorVisa never hands them out.
      s.failed = true;
      return;
    }
    // Results are ignored: a missing optional function only leaves its entry null.
    resolve(library, "viParseRsrcEx", f.viParseRsrcEx, &::viParseRsrcEx);
    resolve(library, "viVPrintf", f.viVPrintf, &::viVPrintf);
    resolve(library, "viVSPrintf", f.viVSPrintf, &::viVSPrintf);
    resolve(library, "viVScanf", f.viVScanf, &::viVScanf);
    resolve(library, "viVSScanf", f.viVSScanf, &::viVSScanf);
    resolve(library, "viVQueryf", f.viVQueryf, &::viVQueryf);
    resolve(library, "viSetBuf", f.viSetBuf, &::viSetBuf);
    resolve(library, "viFlush", f.viFlush, &::viFlush);
    resolve(library, "viBufWrite", f.viBufWrite, &::viBufWrite);
    resolve(library, "viBufRead", f.viBufRead, &::viBufRead);
    resolve(library, "viReadSTB", f.viReadSTB, &::viReadSTB);
    resolve(library, "viAssertTrigger", f.viAssertTrigger, &::viAssertTrigger);
    resolve(library, "viLock", f.viLock, &::viLock);
    resolve(library, "viUnlock", f.viUnlock, &::viUnlock);
    resolve(library, "viEnableEvent", f.viEnableEvent, &::viEnableEvent);
    resolve(library, "viDisableEvent", f.viDisableEvent, &::viDisableEvent);
    resolve(library, "viDiscardEvents", f.viDiscardEvents, &::viDiscardEvents);
    resolve(library, "viWaitOnEvent", f.viWaitOnEvent, &::viWaitOnEvent);
    resolve(library, "viInstallHandler", f.viInstallHandler, &::viInstallHandler);
    resolve(library, "viUninstallHandler", f.viUninstallHandler, &::viUninstallHandler);
    s.loaded = true;  // the library stays loaded for the life of the process
  });
  return s;
}

}  // namespace

// Returns null both when nothing was configured and when loading failed; vendorVisaFailed tells
// the two apart.
VendorVisa* vendorVisa() {
  State& s = state();
  return s.loaded ? &s.functions : nullptr;
}

bool vendorVisaFailed() {
  return state().failed;
}

}  // namespace visa
