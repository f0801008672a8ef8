/*
 * Serves the toolbar's vnd.meterlog.toolbar: command URLs as a protocol handler for one frame. It
 * maps each URL to a button position, and on dispatch it runs that button's action only while the
 * shared toolbar model shows the button as visible and enabled. Status listeners from every
 * handler are kept in one process-wide StatusHub. The hub watches the model and sends each
 * matching listener an event carrying the button's enabled flag and Visibility. Model changes from
 * other threads are moved onto the office main thread through the toolkit's asynchronous callback,
 * and the handler registers itself during static initialisation.
 */
#include "launcher/libreoffice/extension/toolbar/toolbar_handler.h"

#include <atomic>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XRequestCallback.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/frame/status/Visibility.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase4.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/libreoffice/extension/component_registry.h"
#include "launcher/libreoffice/extension/toolbar/addin_actions.h"
#include "launcher/libreoffice/extension/toolbar/commands.h"
#include "launcher/libreoffice/extension/toolbar_model.h"

namespace office::extension::toolbar {

namespace uno = com::sun::star::uno;
namespace frame = com::sun::star::frame;
namespace lang = com::sun::star::lang;
namespace awt = com::sun::star::awt;
namespace util = com::sun::star::util;
using rtl::OUString;
using uno::Reference;

// The view points into s's own UTF-16 buffer, so it is valid only while s is alive and unchanged.
std::u16string_view view(const OUString& s) {
  return {reinterpret_cast<const char16_t*>(s.getStr()), static_cast<std::size_t>(s.getLength())};
}

namespace {

// Takes the button's current state from the model at the moment it is called, so every event
// reflects the latest change.
frame::FeatureStateEvent stateOf(int position, const util::URL& url,
                                 const Reference<uno::XInterface>& source) {
  const ToolbarButton b = ToolbarModel::instance().button(position);
  frame::FeatureStateEvent e;
  e.Source = source;
  e.FeatureURL = url;
  e.IsEnabled = b.enabled;
  e.Requery = false;
  e.State <<= frame::status::Visibility(b.visible);
  return e;
}

// Every status listener of every handler, and the model's observer that tells them. Lives as
// long as the office process: listeners leave when their toolbars go (removeStatusListener).
class StatusHub {
 public:
  // The context from the first call builds the hub; contexts passed by later calls are ignored.
  static StatusHub& instance(const Reference<uno::XComponentContext>& context) {
    static StatusHub* hub = new StatusHub(context);  // never destroyed: see above
    return *hub;
  }

  // The entry is stored under the lock, but the first state is sent after the lock is released. A
  // listener that calls back into the hub, for example to remove itself, then cannot deadlock on
  // the non-recursive mutex.
  void add(const Reference<frame::XStatusListener>& l, const util::URL& url, int position,
           const Reference<uno::XInterface>& source) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back({l, url, position, source});
    }
    tell(l, stateOf(position, url, source));
  }

  // Matches the listener and the complete URL, so an entry added twice for the same URL is removed
  // entirely by one call.
  void remove(const Reference<frame::XStatusListener>& l, const util::URL& url) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) {
      return e.listener == l && e.url.Complete == url.Complete;
    });
  }

 private:
  struct Entry {
    Reference<frame::XStatusListener> listener;
    util::URL url;
    int position;
    Reference<uno::XInterface> source;
  };

  // Runs a model change on the office's main thread, where toolbars may be touched.
  class Posted : public cppu::WeakImplHelper1<awt::XCallback> {
   public:
    Posted(StatusHub& hub, int position) : hub_(hub), position_(position) {}
    // Holds the hub by reference, which is sound only because the hub is never destroyed.
    void SAL_CALL notify(const uno::Any&) override { hub_.broadcast(position_); }

   private:
    StatusHub& hub_;
    int position_;
  };

  // Learns which thread is the office's main thread: the asynchronous callbacks run there.
  class RecordMainThread : public cppu::WeakImplHelper1<awt::XCallback> {
   public:
    explicit RecordMainThread(StatusHub& hub) : hub_(hub) {}
    void SAL_CALL notify(const uno::Any&) override {
      hub_.mainThread_.store(std::this_thread::get_id());
    }

   private:
    StatusHub& hub_;
  };

  // If the AsyncCallback service cannot be created, async_ stays empty and every change is
  // broadcast directly on whichever thread made it.
  explicit StatusHub(const Reference<uno::XComponentContext>& context) {
    try {
      async_ =
          Reference<awt::XRequestCallback>(context->getServiceManager()->createInstanceWithContext(
                                               "com.sun.star.awt.AsyncCallback", context),
                                           uno::UNO_QUERY);
      if (async_.is()) async_->addCallback(new RecordMainThread(*this), uno::Any());
    } catch (const uno::Exception&) {
    }
    ToolbarModel::instance().observe([this](int position) { changed(position); });
  }

  void changed(int position) {
    // mainThread_ holds a default id until RecordMainThread has run, and that id matches no
    // thread. Every change before then is therefore posted, and the callbacks run in the same
    // queue after the one that records the main thread.
    if (std::this_thread::get_id() == mainThread_.load() || !async_.is()) {
      broadcast(position);
      return;
    }
    // A change from another thread (or before the main thread is known): tell the toolbars
    // from the main thread, in order.
    try {
      async_->addCallback(new Posted(*this, position), uno::Any());
    } catch (const uno::Exception&) {
    }
  }

  // Matching entries are copied under the lock and told outside it, so listeners may add or remove
  // entries while they are being called.
  void broadcast(int position) {
    std::vector<Entry> toTell;
    {
      std::lock_guard lock(mutex_);
      for (const Entry& e : entries_)
        if (e.position == position) toTell.push_back(e);
    }
    for (const Entry& e : toTell)
      if (!tell(e.listener, stateOf(position, e.url, e.source))) remove(e.listener, e.url);
  }

  // False when the listener is gone.
  static bool tell(const Reference<frame::XStatusListener>& l, const frame::FeatureStateEvent& e) {
    // DisposedException derives from RuntimeException, so it has to be caught first. A disposed
    // listener is reported as gone and dropped by broadcast, while any other runtime error keeps
    // the listener.
    try {
      l->statusChanged(e);
      return true;
    } catch (const lang::DisposedException&) {
      return false;
    } catch (const uno::RuntimeException&) {
      return true;
    }
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<std::thread::id> mainThread_{};
  Reference<awt::XRequestCallback> async_;
};

class ToolbarHandler : public cppu::WeakImplHelper4<frame::XDispatchProvider, frame::XDispatch,
                                                    lang::XInitialization, lang::XServiceInfo> {
 public:
  // Every handler shares the single hub, so a model change reaches the toolbars of all frames.
  explicit ToolbarHandler(const Reference<uno::XComponentContext>& context)
      : context_(context), hub_(StatusHub::instance(context)) {}

  // XInitialization: the office hands us the frame we serve.
  void SAL_CALL initialize(const uno::Sequence<uno::Any>& arguments) override {
    // Arguments that are not frames are ignored; if several are frames, the last one is the one
    // served.
    for (const uno::Any& a : arguments) {
      Reference<frame::XFrame> f(a, uno::UNO_QUERY);
      if (f.is()) frame_ = f;
    }
  }

  // XDispatchProvider
  Reference<frame::XDispatch> SAL_CALL queryDispatch(const util::URL& url, const OUString&,
                                                     sal_Int32) override {
    // An empty reference tells the office this handler does not serve the URL, so other providers
    // are asked instead.
    if (positionOf(view(url.Complete)) == 0) return {};
    return this;
  }
  uno::Sequence<Reference<frame::XDispatch>> SAL_CALL
  queryDispatches(const uno::Sequence<frame::DispatchDescriptor>& requests) override {
    // Gives one answer per request, in the same order as the requests.
    uno::Sequence<Reference<frame::XDispatch>> out(requests.getLength());
    auto* o = out.getArray();
    for (sal_Int32 i = 0; i < requests.getLength(); ++i)
      o[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
    return out;
  }

  // XDispatch
  void SAL_CALL dispatch(const util::URL& url,
                         const uno::Sequence<com::sun::star::beans::PropertyValue>&) override {
    const int position = positionOf(view(url.Complete));
    if (position == 0) return;
    // A hidden or disabled button cannot be pressed; a command dispatched by other means
    // (a macro, a key binding) obeys the same state.
    const ToolbarButton b = ToolbarModel::instance().button(position);
    if (!b.visible || !b.enabled) return;
    // runAction reports its own failures in a message box, so dispatch never throws.
    runAction(position, context_, frame_);
  }
  void SAL_CALL addStatusListener(const Reference<frame::XStatusListener>& l,
                                  const util::URL& url) override {
    const int position = positionOf(view(url.Complete));
    // Foreign URLs and null listeners are ignored, so the hub only holds entries for known
    // buttons.
    if (position == 0 || !l.is()) return;
    hub_.add(l, url, position, static_cast<frame::XDispatch*>(this));
  }
  void SAL_CALL removeStatusListener(const Reference<frame::XStatusListener>& l,
                                     const util::URL& url) override {
    // Removing a listener that was never added does nothing.
    hub_.remove(l, url);
  }

  // XServiceInfo
  OUString SAL_CALL getImplementationName() override {
    return OUString::createFromAscii(kImplementationName);
  }
  sal_Bool SAL_CALL supportsService(const OUString& name) override {
    return cppu::supportsService(this, name);
  }
  uno::Sequence<OUString> SAL_CALL getSupportedServiceNames() override {
    uno::Sequence<OUString> names(1);
    names.getArray()[0] = "com.sun.star.frame.ProtocolHandler";
    return names;
  }

 private:
  Reference<uno::XComponentContext> context_;
  Reference<frame::XFrame> frame_;
  StatusHub& hub_;
};

}  // namespace

// The handler starts with no frame; the office supplies one through initialize before dispatching.
Reference<uno::XInterface> createToolbarHandler(const Reference<uno::XComponentContext>& context) {
  return static_cast<cppu::OWeakObject*>(new ToolbarHandler(context));
}

}  // namespace office::extension::toolbar

namespace {
// Runs at static initialisation, so the handler is registered as soon as the library is loaded.
const bool registered =
    office::extension::registerImplementation({office::extension::toolbar::kImplementationName,
                                               {"com.sun.star.frame.ProtocolHandler"},
                                               &office::extension::toolbar::createToolbarHandler});
}  // namespace
