// GPIBn::primary[::secondary]::INSTR through linux-gpib. libgpib.so.0 is loaded at first use, so
// the VISA library also works where it is not installed: then a GPIB search finds nothing and
// opening a GPIB resource fails with VI_ERROR_LIBRARY_NFOUND (the name is valid; what is missing
// is the library that reaches the bus).
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument_io.h"
#include "linux_gpib.h"

namespace visa {
namespace {

constexpr int kMaxBoards = 16;  // linux-gpib's board indexes

struct GpibLibrary {
  decltype(&::ibdev) ibdev;
  decltype(&::ibonl) ibonl;
  decltype(&::ibwrt) ibwrt;
  decltype(&::ibrd) ibrd;
  decltype(&::ibclr) ibclr;
  decltype(&::ibloc) ibloc;
  decltype(&::ibtmo) ibtmo;
  decltype(&::ibask) ibask;
  decltype(&::ibln) ibln;
  decltype(&::ibsre) ibsre;
  decltype(&::ibcmd) ibcmd;
  decltype(&::ThreadIberr) ThreadIberr;
  decltype(&::ThreadIbcntl) ThreadIbcntl;
  // Optional: viReadSTB and viAssertTrigger report VI_ERROR_NSUP_OPER without them.
  decltype(&::ibrsp) ibrsp;
  decltype(&::ibtrg) ibtrg;
  // Optional: without it reads end on END (EOI) only.
  decltype(&::ibeos) ibeos;
  decltype(&::ibwait) ibwait;  // service request events need it
};

template <typename F>
bool resolve(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(::dlsym(library, name));
  return target != nullptr;
}

// Loaded once per process and kept for its life; nullptr when absent or incomplete.
const GpibLibrary* gpibLibrary() {
  static const GpibLibrary* library = []() -> const GpibLibrary* {
    void* handle = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static GpibLibrary g{};
    bool ok = resolve(handle, "ibdev", g.ibdev) && resolve(handle, "ibonl", g.ibonl) &&
              resolve(handle, "ibwrt", g.ibwrt) && resolve(handle, "ibrd", g.ibrd) &&
              resolve(handle, "ibclr", g.ibclr) && resolve(handle, "ibloc", g.ibloc) &&
              resolve(handle, "ibtmo", g.ibtmo) && resolve(handle, "ibask", g.ibask) &&
              resolve(handle, "ibln", g.ibln) && resolve(handle, "ibsre", g.ibsre) &&
              resolve(handle, "ibcmd", g.ibcmd) && resolve(handle, "ThreadIberr", g.ThreadIberr) &&
              resolve(handle, "ThreadIbcntl", g.ThreadIbcntl);
    resolve(handle, "ibrsp", g.ibrsp);
    resolve(handle, "ibtrg", g.ibtrg);
    resolve(handle, "ibeos", g.ibeos);
    resolve(handle, "ibwait", g.ibwait);
    if (!ok) {
      std::fprintf(stderr, "model6284-visa: libgpib.so.0 lacks functions; GPIB is not used\n");
      ::dlclose(handle);
      return nullptr;
    }
    return &g;
  }();
  return library;
}

// The shortest linux-gpib time-out not below the session's; beyond the longest, no limit.
int timeoutCode(Milliseconds timeout) {
  long long micros = timeout.count() * 1000;
  for (int code = 1; code < gpib::kTimeoutCodes; ++code) {
    if (gpib::kTimeoutMicros[code] >= micros) return code;
  }
  return gpib::kTnone;
}

class GpibIo : public InstrumentIo {
 public:
  GpibIo(const GpibLibrary& lib, int ud, const ResourceName& name, int timeoutCode)
      : lib_(lib), ud_(ud), board_(name.board), name_(name), timeoutCode_(timeoutCode) {}
  ~GpibIo() override {
    stopWatching();
    lib_.ibonl(ud_, 0);
  }
  GpibIo(const GpibIo&) = delete;
  GpibIo& operator=(const GpibIo&) = delete;

  // The descriptor was opened with send_eoi set: EOI goes with the last byte.
  ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                 Milliseconds timeout) override {
    written = 0;
    if (count == 0) return VI_SUCCESS;  // a GPIB message cannot be empty: EOI needs a byte
    setTimeout(timeout);
    int sta = lib_.ibwrt(ud_, data, static_cast<long>(count));
    written = byteCount();
    return (sta & gpib::kErr) ? errorStatus(sta) : VI_SUCCESS;
  }

  // The device keeps what did not fit; the next ibrd continues the message.
  ViStatus read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) override {
    got = 0;
    if (count == 0) return VI_SUCCESS_MAX_CNT;
    setTimeout(timeout);
    setEos();
    int sta = lib_.ibrd(ud_, data, static_cast<long>(count));
    got = byteCount();
    if (sta & gpib::kErr) return errorStatus(sta);
    // The board reports the end-of-string byte as END too; a read that ended on that byte
    // ended at the termination character.
    if (eos_ != 0 && got > 0 && data[got - 1] == termination_.character) {
      return VI_SUCCESS_TERM_CHAR;
    }
    return (sta & gpib::kEnd) ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
  }

  void setTermination(Termination termination) override { termination_ = termination; }

  ViStatus clear(Milliseconds timeout) override {
    setTimeout(timeout);
    return check(lib_.ibclr(ud_));
  }

  ViStatus gpibControlRen(ViUInt16 mode) override {
    switch (mode) {
      case VI_GPIB_REN_DEASSERT:
        return check(lib_.ibsre(board_, 0));
      case VI_GPIB_REN_ASSERT:
        return check(lib_.ibsre(board_, 1));
      case VI_GPIB_REN_DEASSERT_GTL: {
        ViStatus s = check(lib_.ibloc(ud_));
        return s == VI_SUCCESS ? check(lib_.ibsre(board_, 0)) : s;
      }
      case VI_GPIB_REN_ASSERT_ADDRESS:
        return remoteWith(true, false);
      case VI_GPIB_REN_ASSERT_LLO:
        return remoteWith(false, true);
      case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
        return remoteWith(true, true);
      case VI_GPIB_REN_ADDRESS_GTL:
        return check(lib_.ibloc(ud_));
      default:
        return VI_ERROR_INV_MODE;
    }
  }

  // Serial poll.
  ViStatus readStb(ViUInt16& stb, Milliseconds timeout) override {
    if (lib_.ibrsp == nullptr) return VI_ERROR_NSUP_OPER;
    setTimeout(timeout);
    char status = 0;
    ViStatus s = check(lib_.ibrsp(ud_, &status));
    if (s == VI_SUCCESS) stb = static_cast<unsigned char>(status);
    serialPolled_ = true;  // RQS is down now, however briefly the watcher may see it
    return s;
  }

  // Service requests: a thread polls the descriptor's RQS bit (ibwait with no mask returns at
  // once, so it never holds the descriptor or changes its time-out) and reports each time it
  // goes up. It stays up until a serial poll (viReadSTB) takes the status byte.
  ViStatus enableServiceRequests(std::function<void()> notify, Milliseconds) override {
    stopWatching();
    if (!notify) return VI_SUCCESS;
    if (lib_.ibwait == nullptr) return VI_ERROR_NSUP_OPER;
    stop_ = false;
    watcher_ = std::thread([this, notify = std::move(notify)] {
      constexpr Milliseconds kPollInterval{10};
      bool requesting = false;
      std::unique_lock lock(watchMutex_);
      while (!stopped_.wait_for(lock, kPollInterval, [&] { return stop_; })) {
        if (serialPolled_.exchange(false)) requesting = false;
        int sta = lib_.ibwait(ud_, 0);
        bool now = !(sta & gpib::kErr) && (sta & gpib::kRqs);
        if (now && !requesting) notify();
        requesting = now;
      }
    });
    return VI_SUCCESS;
  }

  // Group execute trigger, addressed to this device.
  ViStatus assertTrigger(Milliseconds timeout) override {
    if (lib_.ibtrg == nullptr) return VI_ERROR_NSUP_OPER;
    setTimeout(timeout);
    return check(lib_.ibtrg(ud_));
  }

 private:
  void setTimeout(Milliseconds timeout) {
    int code = timeoutCode(timeout);
    if (code != timeoutCode_ && !(lib_.ibtmo(ud_, code) & gpib::kErr)) timeoutCode_ = code;
  }

  // The bus stops the read at the termination character (end-of-string), so the rest of the
  // reply stays with the device for the next read.
  void setEos() {
    int wanted = termination_.enabled && lib_.ibeos != nullptr
                     ? gpib::kReos | gpib::kBin | termination_.character
                     : 0;
    if (wanted != eos_ && !(lib_.ibeos(ud_, wanted) & gpib::kErr)) eos_ = wanted;
  }

  std::size_t byteCount() const {
    long n = lib_.ThreadIbcntl();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  ViStatus errorStatus(int sta) const {
    if (sta & gpib::kTimo) return VI_ERROR_TMO;
    switch (lib_.ThreadIberr()) {
      case gpib::kEabo:
        return VI_ERROR_TMO;
      case gpib::kEnol:
        return VI_ERROR_NLISTENERS;
      default:
        return VI_ERROR_IO;
    }
  }

  ViStatus check(int sta) const { return (sta & gpib::kErr) ? errorStatus(sta) : VI_SUCCESS; }

  // REN asserted, then the device addressed to listen (which makes it remote) and/or the bus
  // put in local lockout.
  ViStatus remoteWith(bool address, bool lockout) {
    ViStatus s = check(lib_.ibsre(board_, 1));
    if (s != VI_SUCCESS) return s;
    std::vector<unsigned char> commands;
    if (address) {
      commands.push_back(gpib::kUnlisten);
      commands.push_back(static_cast<unsigned char>(gpib::kListenBase | name_.primary));
      if (name_.secondary >= 0) {
        commands.push_back(static_cast<unsigned char>(gpib::kSadBase + name_.secondary));
      }
    }
    if (lockout) commands.push_back(gpib::kLocalLockout);
    return check(lib_.ibcmd(board_, commands.data(), static_cast<long>(commands.size())));
  }

  void stopWatching() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(watchMutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    watcher_.join();
  }

  const GpibLibrary& lib_;
  std::mutex watchMutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::atomic<bool> serialPolled_{false};
  std::thread watcher_;
  int ud_;
  int board_;
  ResourceName name_;
  int timeoutCode_;
  Termination termination_;
  int eos_ = 0;  // the end-of-string setting given to the board
};

}  // namespace

OpenResult openGpib(const ResourceName& name, Milliseconds timeout) {
  const GpibLibrary* lib = gpibLibrary();
  if (lib == nullptr) return {VI_ERROR_LIBRARY_NFOUND, nullptr};
  int sad = name.secondary < 0 ? gpib::kNoSad : gpib::kSadBase + name.secondary;
  int code = timeoutCode(timeout);
  int ud = lib->ibdev(name.board, name.primary, sad, code, 1, 0);
  if (ud < 0) {
    // An unconfigured board fails here too; only a refused /dev/gpibN is a permission problem.
    bool denied = lib->ThreadIberr() == gpib::kEdvr && lib->ThreadIbcntl() == EACCES;
    return {denied ? VI_ERROR_NPERMISSION : VI_ERROR_RSRC_NFOUND, nullptr};
  }
  // ibdev does not look at the bus; ask whether anything listens at the address.
  short found = 0;
  if ((lib->ibln(ud, name.primary, sad, &found) & gpib::kErr) || found == 0) {
    lib->ibonl(ud, 0);
    return {VI_ERROR_RSRC_NFOUND, nullptr};
  }
  return {VI_SUCCESS, std::make_unique<GpibIo>(*lib, ud, name, code)};
}

std::vector<std::string> listGpibResources() {
  std::vector<std::string> resources;
  const GpibLibrary* lib = gpibLibrary();
  if (lib == nullptr) return resources;
  for (int board = 0; board < kMaxBoards; ++board) {
    int own = 0;
    if (lib->ibask(board, gpib::kIbaPad, &own) & gpib::kErr) continue;  // not configured
    for (int pad = 1; pad <= 30; ++pad) {
      if (pad == own) continue;
      short found = 0;
      // An error here (not controller in charge, board offline) holds for every address.
      if (lib->ibln(board, pad, gpib::kNoSad, &found) & gpib::kErr) break;
      if (found != 0) {
        resources.push_back("GPIB" + std::to_string(board) + "::" + std::to_string(pad) +
                            "::INSTR");
      }
    }
  }
  return resources;
}

}  // namespace visa
