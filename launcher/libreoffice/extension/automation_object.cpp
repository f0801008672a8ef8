// The service Meterlog.Application: the logging library's automation object for the office's
// macro languages. Members keep the library's names and arguments; arguments pass through the
// office's type converter; the library's errors reach Basic as its run-time errors (Err is the
// library's error number) and Python as an exception carrying ErrorCode.
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XExactName.hpp>
#include <com/sun/star/beans/theIntrospection.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/EventObject.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/reflection/ParamMode.hpp>
#include <com/sun/star/script/BasicErrorException.hpp>
#include <com/sun/star/script/CannotConvertException.hpp>
#include <com/sun/star/script/Converter.hpp>
#include <com/sun/star/script/MemberType.hpp>
#include <com/sun/star/script/XInvocation2.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase3.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "launcher/libreoffice/extension/component_registry.h"
#include "launcher/libreoffice/extension/logging_thread.h"
#include "launcher/libreoffice/extension/main_thread_host.h"
#include "launcher/libreoffice/extension/toolbar_model.h"
#include "meterlog/application.h"
#include "meterlog/log_state.h"

namespace office::extension {

using namespace com::sun::star;
using meterlog::host::HostError;

namespace {

// Registered at the end of this file under this name, with the library's ProgId as its only
// service.
constexpr const char* kImplementationName = "org.model6284.meterlog.Application";

// The error number a host error reaches macros with: "Application-defined or object-defined
// error", unless the host said it was an invalid call.
int hostErrorNumber(const HostError& e) {
  // Only an exact match of the host's message text gives 5; every other host error, whatever its
  // wording, becomes 1004.
  return std::string(e.what()) == "Invalid procedure call or argument" ? 5 : 1004;
}

[[noreturn]] void raise(int number, const std::string& message,
                        const uno::Reference<uno::XInterface>& source) {
  // Basic takes the number from a BasicErrorException one wrapper below the invocation's own
  // (it strips the outer InvocationTargetException first); other callers unwrap as usual.
  // Python is handed the inner wrapper, and the office's Python bridge (7.4) cannot read an
  // exception held inside another one, so the wrappers' text carries the number as well.
  const rtl::OUString text = fromUtf8(message);
  // For example, number 13 and "Type mismatch" give "Error 13: Type mismatch" as the text of both
  // InvocationTargetException wrappers, while the BasicErrorException keeps the bare message.
  const rtl::OUString numbered = "Error " + rtl::OUString::number(number) + ": " + text;
  script::BasicErrorException error(text, source, number, text);
  reflection::InvocationTargetException inner(numbered, source, uno::Any(error));
  // Three layers from the outside in: InvocationTargetException, InvocationTargetException,
  // BasicErrorException. Callers such as Call::convert rely on this never returning.
  throw reflection::InvocationTargetException(numbered, source, uno::Any(inner));
}

// ---- messages
// --------------------------------------------------------------------------------------

// Message boxes on the document's window, shown from the main thread; without a visible window
// (a headless office, or before SetApp) they go to standard error.
class OfficePrompter : public common::Prompter {
 public:
  // Until setDocument is called, or after it is given an empty reference, show finds no document
  // and every message goes to standard error.
  explicit OfficePrompter(LoggingThread& thread) : thread_(thread) {}
  // Writes document_ under mutex_; message copies it under the same mutex.
  void setDocument(uno::Reference<frame::XModel> doc) {
    std::lock_guard lock(mutex_);
    document_ = std::move(doc);
  }
  // Order of fallbacks: a host whose document is closed gets the default button without any
  // output; otherwise the box is shown on the main thread; a negative answer from show, or an
  // exception from the hop, sends the message to standard error.
  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override {
    // The user closed the document of the run: what fails after that is no news to them.
    if (auto* host = dynamic_cast<HopApplication*>(meterlog::logState().m_ExcelApp);
        host && host->closed())
      return common::defaultButton(buttons);
    // Copied under the lock so that the lock is not held while the main thread shows the box.
    uno::Reference<frame::XModel> doc;
    {
      std::lock_guard lock(mutex_);
      doc = document_;
    }
    int answer = -1;
    try {
      // onMain has returned before answer is read below; an exception thrown by the hop itself
      // leaves answer at -1.
      thread_.onMain([&] { answer = show(doc, text, caption, icon, buttons); });
    } catch (const std::exception&) {
      answer = -1;
    }
    // Negative means no box was shown, so the standard-error prompter gives the answer instead.
    if (answer < 0) return stderr_.message(text, caption, icon, buttons);
    return answer;
  }

 private:
  // Returns -1 when there is no controller, the container window is missing or hidden, or any UNO
  // call throws; otherwise it returns one of the prompter's answer constants.
  static int show(const uno::Reference<frame::XModel>& doc, const std::string& text,
                  const std::string& caption, Icon icon, Buttons buttons) {
    try {
      if (!doc.is() || !doc->getCurrentController().is()) return -1;
      auto window = doc->getCurrentController()->getFrame()->getContainerWindow();
      uno::Reference<awt::XWindow2> visible(window, uno::UNO_QUERY);
      if (!visible.is() || !visible->isVisible()) return -1;
      uno::Reference<awt::XWindowPeer> peer(window, uno::UNO_QUERY_THROW);
      uno::Reference<awt::XMessageBoxFactory> factory(peer->getToolkit(), uno::UNO_QUERY_THROW);
      // Icon::None keeps the plain message box type.
      awt::MessageBoxType type = awt::MessageBoxType_MESSAGEBOX;
      switch (icon) {
        case Icon::Error:
          type = awt::MessageBoxType_ERRORBOX;
          break;
        case Icon::Warning:
          type = awt::MessageBoxType_WARNINGBOX;
          break;
        case Icon::Information:
          type = awt::MessageBoxType_INFOBOX;
          break;
        case Icon::Question:
          type = awt::MessageBoxType_QUERYBOX;
          break;
        case Icon::None:
          break;
      }
      // Low bits choose the button set: 1 OK, 2 OK/Cancel, 3 Yes/No. The two Yes/No cases differ
      // only in the high bits ORed into the value.
      sal_Int32 kind = 1;  // OK
      switch (buttons) {
        case Buttons::Ok:
          kind = 1;
          break;
        case Buttons::OkCancel:
          kind = 2;
          break;
        case Buttons::YesNo:
          kind = 3 | 0x40000;
          break;
        case Buttons::YesNoDefaultNo:
          kind = 3 | 0x50000;
          break;
      }
      std::string body = text;
      // Each "\r\n" loses its '\r', so "a\r\nb\r\nc" becomes "a\nb\nc". A lone '\r' or '\n' is
      // kept.
      for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
      auto box = factory->createMessageBox(peer, type, kind, fromUtf8(caption), fromUtf8(body));
      // The box result maps 1 to OK, 2 to Yes and 3 to No; anything else, including a closed box,
      // counts as Cancel.
      switch (box->execute()) {
        case 1:
          return kOk;
        case 2:
          return kYes;
        case 3:
          return kNo;
        default:
          return kCancel;
      }
    } catch (const uno::Exception&) {
      return -1;
    }
  }

  LoggingThread& thread_;
  std::mutex mutex_;
  uno::Reference<frame::XModel> document_;
  // The fallback used whenever no box can be shown.
  meterlog::StderrPrompter stderr_;
};

// ---- what lives on the logging thread ---------------------------------------------------------

// One per process, touched on the logging thread only: the prompter, and the hosts of the
// documents macros passed to SetApp (they stay until their document closes, as every object of
// the thread shares the library's state).
struct Shared {
  // The prompter is built bound to the thread that first asked for Shared.
  explicit Shared(LoggingThread& thread) : prompter(thread) {}
  OfficePrompter prompter;
  // Keyed by the document's XInterface pointer, normalised in setApp, so every interface of one
  // document finds the same host.
  std::map<uno::XInterface*, std::unique_ptr<HopApplication>> hosts;
};

// Built on the first call only. The thread argument of later calls is ignored, and the object is
// never deleted.
Shared& shared(LoggingThread& thread) {
  static Shared* s = new Shared(thread);  // lives as long as the thread it serves
  return *s;
}

// The document is being closed: on the main thread the host is shut first, then the logging
// thread ends a run that writes to it and drops the host.
class CloseWatch : public cppu::WeakImplHelper1<lang::XEventListener> {
 public:
  // host and key must match the entry setApp made for the document; the posted task erases by key.
  CloseWatch(LoggingThread& thread, HopApplication* host, uno::XInterface* key)
      : thread_(thread), host_(host), key_(key) {}
  // Runs on the main thread when the document is disposed. The host is marked closed first, so
  // message boxes and host calls stop reaching the document; then a reply in progress is asked to
  // stop; the state cleanup is posted to the logging thread.
  void SAL_CALL disposing(const lang::EventObject&) override {
    host_->documentClosed();
    thread_.requestStop();
    // Copied so that the posted task does not use this listener's members.
    auto* host = host_;
    auto* key = key_;
    auto& thread = thread_;
    thread_.post([host, key, &thread] {
      auto& s = meterlog::logState();
      // Only when the closing document's host is the library's current application; a document
      // that was passed to SetApp but is no longer current is just dropped.
      if (s.m_ExcelApp == host) {
        // A timer or a running flag means a run was writing to this document.
        if (s.m_TimerId != 0 || s.m_Running) {
          // The run ended with its document: the toolbar of the other windows offers again
          // what it offers after any run (the library's own end of run would write to the
          // closed document).
          auto& bar = office::extension::ToolbarModel::instance();
          // Every toolbar position from About to Charts becomes visible, and every position from
          // Start to Stop becomes disabled.
          for (int p = office::extension::ToolbarModel::About;
               p <= office::extension::ToolbarModel::Charts; ++p)
            bar.setVisible(p, true);
          for (int p = office::extension::ToolbarModel::Start;
               p <= office::extension::ToolbarModel::Stop; ++p)
            bar.setEnabled(p, false);
          s.m_Row = 2;
        }
        // The timer is killed only when one is set; the id is then cleared in every case.
        if (s.m_TimerId) s.ticker->killTimer(s.m_TimerId);
        s.m_TimerId = 0;
        s.m_Running = false;
        // With these cleared, the library is left as it was before any SetApp.
        s.m_ExcelApp = nullptr;
        s.m_Sheet = nullptr;
        s.m_Chart = nullptr;
        // From here on, messages go to standard error until the next SetApp sets a document.
        shared(thread).prompter.setDocument(nullptr);
      }
      // Done for every closing document, current or not, and it destroys that document's host.
      shared(thread).hosts.erase(key);
    });
  }

 private:
  LoggingThread& thread_;
  HopApplication* host_;
  uno::XInterface* key_;
};

// ---- the automation object ---------------------------------------------------------------------

class AutomationObject
    : public cppu::WeakImplHelper3<script::XInvocation2, beans::XExactName, lang::XServiceInfo> {
 public:
  // The library's Application is built on the logging thread, and the call waits for it.
  // defineMembers runs afterwards, on the calling thread.
  explicit AutomationObject(const uno::Reference<uno::XComponentContext>& context)
      : context_(context),
        thread_(LoggingThread::instance(context)),
        converter_(script::Converter::create(context)) {
    thread_.call([this] {
      auto& s = shared(thread_);
      app_ = std::make_unique<meterlog::Application>(
          meterlog::Platform{&s.prompter, &thread_.ticker(), nullptr, {}});
      // The library's abandonReply hook asks the logging thread whether the reply was given up;
      // the hook captures this object.
      meterlog::logState().abandonReply = [this] { return thread_.abandonReply(); };
    });
    defineMembers();
  }
  ~AutomationObject() override {
    // Figures for the benchmark, on request.
    if (const char* v = std::getenv("MODEL6284_OFFICE_STATS"); v && *v == '1') {
      // Mean in microseconds: total nanoseconds / 1000 / hops. For example, 4 hops taking
      // 10,000,000 ns give 2500.0 us; 0 hops print 0.0.
      const auto hops = thread_.hops();
      std::fprintf(
          stderr, "meterlog-office: %llu main-thread hops, mean %.1f us\n",
          static_cast<unsigned long long>(hops),
          hops ? static_cast<double>(thread_.hopNanoseconds()) / 1000.0 / static_cast<double>(hops)
               : 0.0);
    }
    // app_ is moved out and destroyed on the logging thread. If that hop throws, the pointer is
    // released without being destroyed on this thread.
    auto app = std::move(app_);
    try {
      thread_.call([&] { app.reset(); });
    } catch (...) {
      (void)app.release();  // the thread is gone; the library's state went with it
    }
  }

  // XInvocation
  // The Python bridge asks every object it wraps for this and uses the answer unchecked, so an
  // empty one takes the office down. The office's introspection of this object describes its
  // interfaces; it is made per call, as keeping it here would keep this object alive.
  uno::Reference<beans::XIntrospectionAccess> SAL_CALL getIntrospection() override {
    return beans::theIntrospection::get(context_)->inspect(
        uno::Any(uno::Reference<script::XInvocation2>(this)));
  }
  // Member names match case-insensitively through exact. An unknown method is an
  // IllegalArgumentException, not a Basic error, and a wrong argument count is error 450, raised
  // before anything runs.
  uno::Any SAL_CALL invoke(const rtl::OUString& name, const uno::Sequence<uno::Any>& params,
                           uno::Sequence<sal_Int16>& outIndex,
                           uno::Sequence<uno::Any>& outParams) override {
    auto it = methods_.find(exact(name));
    if (it == methods_.end()) throw lang::IllegalArgumentException("no method " + name, *this, 0);
    const Method& m = it->second;
    if (params.getLength() != m.arity) raise(450, "Wrong number of arguments", *this);
    // Collects the by-reference arguments that the member changes.
    Call call{*this, params, {}, {}};
    uno::Any result = run(m.stops, [&] { return m.body(call); });
    // Only the arguments recorded with Call::out are sent back; an empty list means every argument
    // stays as the caller passed it.
    outIndex.realloc(static_cast<sal_Int32>(call.outIndex.size()));
    outParams.realloc(static_cast<sal_Int32>(call.outIndex.size()));
    for (std::size_t i = 0; i < call.outIndex.size(); ++i) {
      outIndex.getArray()[i] = call.outIndex[i];
      outParams.getArray()[i] = call.outValue[i];
    }
    return result;
  }
  // Properties never count as a stop, so they clear any pending stop request, like non-stop
  // methods.
  void SAL_CALL setValue(const rtl::OUString& name, const uno::Any& value) override {
    auto it = properties_.find(exact(name));
    if (it == properties_.end()) throw beans::UnknownPropertyException(name, *this);
    run(false, [&] {
      it->second.set(value);
      return uno::Any();
    });
  }
  uno::Any SAL_CALL getValue(const rtl::OUString& name) override {
    auto it = properties_.find(exact(name));
    if (it == properties_.end()) throw beans::UnknownPropertyException(name, *this);
    return run(false, [&] { return it->second.get(); });
  }
  sal_Bool SAL_CALL hasMethod(const rtl::OUString& name) override {
    return methods_.count(exact(name)) > 0;
  }
  sal_Bool SAL_CALL hasProperty(const rtl::OUString& name) override {
    return properties_.count(exact(name)) > 0;
  }

  // XInvocation2 (the Python bridge asks for it)
  uno::Sequence<rtl::OUString> SAL_CALL getMemberNames() override {
    // Methods come first, then properties, each in the std::map order of their declared names; the
    // size is exact because both loops fill it.
    uno::Sequence<rtl::OUString> names(
        static_cast<sal_Int32>(methods_.size() + properties_.size()));
    sal_Int32 i = 0;
    for (const auto& [name, m] : methods_) names.getArray()[i++] = fromUtf8(name);
    for (const auto& [name, p] : properties_) names.getArray()[i++] = fromUtf8(name);
    return names;
  }
  uno::Sequence<script::InvocationInfo> SAL_CALL getInfo() override {
    auto names = getMemberNames();
    uno::Sequence<script::InvocationInfo> out(names.getLength());
    for (sal_Int32 i = 0; i < names.getLength(); ++i)
      out.getArray()[i] = getInfoForName(names[i], true);
    return out;
  }
  // Every method parameter is reported as an IN Any, and the result as Any, including the members
  // that pass changed arguments back.
  script::InvocationInfo SAL_CALL getInfoForName(const rtl::OUString& name, sal_Bool) override {
    script::InvocationInfo info;
    const std::string member = exact(name);
    info.aName = fromUtf8(member);
    if (auto m = methods_.find(member); m != methods_.end()) {
      info.eMemberType = script::MemberType_METHOD;
      info.aType = cppu::UnoType<uno::Any>::get();
      info.aParamTypes.realloc(m->second.arity);
      info.aParamModes.realloc(m->second.arity);
      for (sal_Int32 i = 0; i < m->second.arity; ++i) {
        info.aParamTypes.getArray()[i] = cppu::UnoType<uno::Any>::get();
        info.aParamModes.getArray()[i] = reflection::ParamMode_IN;
      }
      return info;
    }
    if (auto p = properties_.find(member); p != properties_.end()) {
      info.eMemberType = script::MemberType_PROPERTY;
      // The type chosen in property(): OUString for string properties, sal_Int32 for all others.
      info.aType = p->second.type;
      info.PropertyAttribute = 0;
      return info;
    }
    throw lang::IllegalArgumentException("no member " + name, *this, 0);
  }

  // XExactName: macro languages that ignore case find the member.
  rtl::OUString SAL_CALL getExactName(const rtl::OUString& name) override {
    // Same lookup as exact(), but an unknown name gives a default-constructed string instead of
    // the name passed in.
    auto it = exactNames_.find(toUtf8(name.toAsciiLowerCase()));
    return it == exactNames_.end() ? rtl::OUString() : fromUtf8(it->second);
  }

  // XServiceInfo
  rtl::OUString SAL_CALL getImplementationName() override {
    return rtl::OUString::createFromAscii(kImplementationName);
  }
  sal_Bool SAL_CALL supportsService(const rtl::OUString& name) override {
    return cppu::supportsService(this, name);
  }
  uno::Sequence<rtl::OUString> SAL_CALL getSupportedServiceNames() override {
    // The same single service name the registration at the end of this file uses.
    uno::Sequence<rtl::OUString> names(1);
    names.getArray()[0] = rtl::OUString::createFromAscii(meterlog::kProgId);
    return names;
  }

 private:
  // Lives for one invoke. params refers to the caller's sequence, so a Call must not outlive that
  // call.
  struct Call {
    AutomationObject& self;
    const uno::Sequence<uno::Any>& params;
    std::vector<sal_Int16> outIndex;
    std::vector<uno::Any> outValue;

    // Any conversion failure becomes Basic error 13. An index beyond params reaches the converter
    // as an out-of-range access, so the arity check in invoke must run first.
    uno::Any convert(int i, uno::TypeClass to) const {
      try {
        return self.converter_->convertToSimpleType(params[i], to);
      } catch (const uno::Exception&) {
        raise(13, "Type mismatch", self);
      }
    }
    // The value converted by convert() is extracted into a default, so these accessors return a
    // value, never an empty one.
    std::string text(int i) const {
      rtl::OUString v;
      convert(i, uno::TypeClass_STRING) >>= v;
      return toUtf8(v);
    }
    std::int32_t long32(int i) const {
      sal_Int32 v = 0;
      convert(i, uno::TypeClass_LONG) >>= v;
      return v;
    }
    std::int16_t short16(int i) const {
      sal_Int16 v = 0;
      convert(i, uno::TypeClass_SHORT) >>= v;
      return v;
    }
    bool boolean(int i) const {
      bool v = false;
      convert(i, uno::TypeClass_BOOLEAN) >>= v;
      return v;
    }
    // A by-reference argument the member changed: passed back (a constant argument is never
    // written to, so a caller may pass one).
    void out(int i, uno::Any value) {
      // Index and value are pushed together; invoke relies on both vectors having the same length.
      outIndex.push_back(static_cast<sal_Int16>(i));
      outValue.push_back(std::move(value));
    }
  };
  struct Method {
    int arity;
    bool stops;  // a stop: a reply in progress is given up
    // Runs on the logging thread via run().
    std::function<uno::Any(Call&)> body;
  };
  struct Property {
    std::function<uno::Any()> get;
    std::function<void(const uno::Any&)> set;
    // The type reported by getInfoForName, not the TypeClass the setter converts to.
    uno::Type type;
  };

  // "setapp" and "SETAPP" both give "SetApp". A name that matches no member comes back unchanged,
  // so the lookup in methods_ or properties_ then fails.
  std::string exact(const rtl::OUString& name) const {
    auto it = exactNames_.find(toUtf8(name.toAsciiLowerCase()));
    return it == exactNames_.end() ? toUtf8(name) : it->second;
  }

  // Runs a member on the logging thread, turning the library's errors into the office's.
  template <typename F>
  uno::Any run(bool stops, F&& body) {
    // The stop request is set before the hop, while the logging thread may still be busy with a
    // reply, so that the reply can be given up.
    if (stops) thread_.requestStop();
    try {
      uno::Any result;
      thread_.call([&] {
        if (!stops) {
          // A non-stop member clears any stop request left over, so it does not abort the member
          // itself.
          thread_.clearStopRequest();
        } else if (thread_.takeAbandoned() && meterlog::logState().m_TimerId == 0) {
          // The reading this stop gave up ended the run already (and said so): stopping
          // again would only repeat the failing commands and their message.
          return;
        }
        result = body();
      });
      return result;
    } catch (const meterlog::AutomationError& e) {
      raise(e.number(), e.what(), *this);
    } catch (const HostError& e) {
      raise(hostErrorNumber(e), e.what(), *this);
    } catch (const std::out_of_range& e) {
      raise(9, "Subscript out of range", *this);
    }
  }

  // The declared name and its lower-case key are both stored; a second registration under the same
  // name replaces the first.
  void method(const char* name, int arity, std::function<uno::Any(Call&)> body,
              bool stops = false) {
    methods_[name] = Method{arity, stops, std::move(body)};
    exactNames_[toUtf8(rtl::OUString::createFromAscii(name).toAsciiLowerCase())] = name;
  }
  // T picks string or integer handling. Integer getters are returned as sal_Int32, and setters
  // convert the value to `type`, then cast a sal_Int32 to U's decayed type.
  template <typename T, typename U>
  void property(const char* name, T (meterlog::Application::*get)() const,
                void (meterlog::Application::*set)(U), uno::TypeClass type) {
    properties_[name] =
        Property{[this, get] {
                   if constexpr (std::is_same_v<T, std::string>)
                     return uno::Any(fromUtf8((app_.get()->*get)()));
                   else
                     return uno::Any(static_cast<sal_Int32>((app_.get()->*get)()));
                 },
                 [this, set, type](const uno::Any& value) {
                   uno::Any v;
                   try {
                     // For example, m_DevCount converts to SHORT first, so a value out of short
                     // range fails with error 13 before the cast.
                     v = converter_->convertToSimpleType(value, type);
                   } catch (const uno::Exception&) {
                     raise(13, "Type mismatch", *this);
                   }
                   if constexpr (std::is_same_v<std::decay_t<U>, std::string>) {
                     rtl::OUString s;
                     v >>= s;
                     (app_.get()->*set)(toUtf8(s));
                   } else {
                     // If the converted value cannot be extracted as sal_Int32, n stays 0 and 0 is
                     // set.
                     sal_Int32 n = 0;
                     v >>= n;
                     (app_.get()->*set)(static_cast<std::decay_t<U>>(n));
                   }
                 },
                 std::is_same_v<T, std::string> ? cppu::UnoType<rtl::OUString>::get()
                                                : cppu::UnoType<sal_Int32>::get()};
    exactNames_[toUtf8(rtl::OUString::createFromAscii(name).toAsciiLowerCase())] = name;
  }

  void setApp(const uno::Any& argument);
  void setSheet(const uno::Any& argument);
  void defineMembers();

  uno::Reference<uno::XComponentContext> context_;
  LoggingThread& thread_;
  uno::Reference<script::XTypeConverter> converter_;
  // Created and destroyed on the logging thread only.
  std::unique_ptr<meterlog::Application> app_;
  std::map<std::string, Method> methods_;
  std::map<std::string, Property> properties_;
  std::map<std::string, std::string> exactNames_;  // lower case -> as declared
};

// SetApp takes the spreadsheet document, or the desktop (its current spreadsheet).
void AutomationObject::setApp(const uno::Any& argument) {
  // A non-interface argument leaves given empty, and it then falls through to the type-mismatch
  // error.
  uno::Reference<uno::XInterface> given;
  argument >>= given;
  auto& s = shared(thread_);
  uno::Reference<sheet::XSpreadsheetDocument> doc;
  HopApplication* host = nullptr;
  // UNO queries on the document and desktop run on the main thread; a desktop gives its current
  // component, which must itself be a spreadsheet document.
  thread_.onMain([&] {
    doc.set(given, uno::UNO_QUERY);
    if (!doc.is()) {
      uno::Reference<frame::XDesktop> desktop(given, uno::UNO_QUERY);
      if (desktop.is()) doc.set(desktop->getCurrentComponent(), uno::UNO_QUERY);
    }
  });
  if (!doc.is())
    throw meterlog::AutomationError(meterlog::AutomationError::Kind::TypeMismatch,
                                    "SetApp needs a spreadsheet document or the desktop");
  // Normalised to XInterface so that the key matches whichever interface of the document was
  // passed.
  uno::Reference<uno::XInterface> key(doc, uno::UNO_QUERY);
  // operator[] inserts an empty slot, filled below, the first time a document is seen.
  auto& slot = s.hosts[key.get()];
  // Only the first SetApp for a document builds its host. The window check decides whether the
  // status indicator is used, and CloseWatch is attached once per document.
  if (!slot) {
    std::unique_ptr<calc::CalcApplication> calc;
    thread_.onMain([&] {
      uno::Reference<frame::XModel> model(doc, uno::UNO_QUERY);
      bool withWindow = false;
      if (model.is() && model->getCurrentController().is()) {
        uno::Reference<awt::XWindow2> window(
            model->getCurrentController()->getFrame()->getContainerWindow(), uno::UNO_QUERY);
        withWindow = window.is() && window->isVisible();
      }
      calc = std::make_unique<calc::CalcApplication>(context_, doc, withWindow);
    });
    slot = std::make_unique<HopApplication>(thread_, std::move(calc));
    auto* created = slot.get();
    thread_.onMain([&] {
      uno::Reference<lang::XComponent>(doc, uno::UNO_QUERY_THROW)
          ->addEventListener(new CloseWatch(thread_, created, key.get()));
    });
  }
  host = slot.get();
  // Every SetApp, repeated or not, points message boxes at this document.
  s.prompter.setDocument(uno::Reference<frame::XModel>(doc, uno::UNO_QUERY));
  meterlog::host::Application* a = host;
  app_->SetApp(a);
}

// SetSheet takes a sheet of the SetApp document (e.g. the controller's active sheet) or a
// sheet's name.
void AutomationObject::setSheet(const uno::Any& argument) {
  // Null before any SetApp, or when the current host is not a HopApplication.
  auto* host = dynamic_cast<HopApplication*>(meterlog::logState().m_ExcelApp);
  std::string name;
  rtl::OUString text;
  uno::Reference<uno::XInterface> object;
  // A string is taken as the sheet's name without checking it here; an object must be both a sheet
  // and named.
  if (argument >>= text) {
    name = toUtf8(text);
  } else if ((argument >>= object) && object.is()) {
    thread_.onMain([&] {
      uno::Reference<sheet::XSpreadsheet> sheet(object, uno::UNO_QUERY);
      uno::Reference<container::XNamed> named(object, uno::UNO_QUERY);
      if (sheet.is() && named.is()) name = toUtf8(named->getName());
    });
    if (name.empty())
      throw meterlog::AutomationError(meterlog::AutomationError::Kind::TypeMismatch,
                                      "SetSheet needs a sheet or a sheet name");
  } else {
    throw meterlog::AutomationError(meterlog::AutomationError::Kind::TypeMismatch,
                                    "SetSheet needs a sheet or a sheet name");
  }
  meterlog::host::Worksheet* sheet = nullptr;
  // With a host, a name matching no sheet becomes Subscript out of range.
  if (host) {
    sheet = host->worksheet(name);
    if (!sheet)
      throw meterlog::AutomationError(meterlog::AutomationError::Kind::Subscript,
                                      "Subscript out of range");
  }
  app_->SetSheet(sheet);  // without SetApp first: the library's own type mismatch
}

void AutomationObject::defineMembers() {
  using A = meterlog::Application;
  // TypeClasses that the property setters convert incoming values to.
  const auto L = uno::TypeClass_LONG, S = uno::TypeClass_SHORT, T = uno::TypeClass_STRING;
  property("m_wkSesn", &A::get_m_wkSesn, &A::put_m_wkSesn, L);
  property("m_DevCount", &A::get_m_DevCount, &A::put_m_DevCount, S);
  property("fList", &A::get_fList, &A::put_fList, L);
  property("dfltRM", &A::get_dfltRM, &A::put_dfltRM, L);
  property("m_IDNbuff", &A::get_m_IDNbuff, &A::put_m_IDNbuff, T);
  property("m_IDNAddr", &A::get_m_IDNAddr, &A::put_m_IDNAddr, T);
  property("m_IDNSesn", &A::get_m_IDNSesn, &A::put_m_IDNSesn, L);
  property("sesn", &A::get_sesn, &A::put_sesn, L);
  property("retcount", &A::get_retcount, &A::put_retcount, L);
  property("USBRM", &A::get_USBRM, &A::put_USBRM, L);
  property("GPIBRM", &A::get_GPIBRM, &A::put_GPIBRM, L);
  property("TCPIPRM", &A::get_TCPIPRM, &A::put_TCPIPRM, L);

  // Adapts a callable with no arguments to a method body that returns an empty Any.
  auto none = [](auto f) {
    return [f](Call&) {
      f();
      return uno::Any();
    };
  };
  // Lambdas capture the address of app_, not this, and read app_ at call time.
  auto* app = &app_;
  method("SetApp", 1, [this](Call& c) {
    setApp(c.params[0]);
    return uno::Any();
  });
  method("SetSheet", 1, [this](Call& c) {
    setSheet(c.params[0]);
    return uno::Any();
  });
  method("ShowHelp", 1, [app](Call& c) {
    (*app)->ShowHelp(c.text(0));
    return uno::Any();
  });
  method("SetWorkbooksName", 1, [app](Call& c) {
    (*app)->SetWorkbooksName(c.text(0));
    return uno::Any();
  });
  method("GetLanguageCount", 0,
         [app](Call&) { return uno::Any(sal_Int32((*app)->GetLanguageCount())); });
  method("GetLanguage", 1,
         [app](Call& c) { return uno::Any(fromUtf8((*app)->GetLanguage(c.long32(0)))); });
  method("SetLanguage", 1, [app](Call& c) {
    (*app)->SetLanguage(c.long32(0));
    return uno::Any();
  });
  method("GetIdText", 1,
         [app](Call& c) { return uno::Any(fromUtf8((*app)->GetIdText(c.text(0)))); });
  method("GetExlVersion", 0, [app](Call&) { return uno::Any(sal_Int16((*app)->GetExlVersion())); });
  // Both arguments are by reference: a copy goes to the library, and only the arguments it changed
  // are passed back to the caller.
  method("SaveSetting", 2, [app](Call& c) {
    const std::string a0 = c.text(0), b0 = c.text(1);
    std::string a = a0, b = b0;
    (*app)->SaveSetting(a, b);
    if (a != a0) c.out(0, uno::Any(fromUtf8(a)));
    if (b != b0) c.out(1, uno::Any(fromUtf8(b)));
    return uno::Any();
  });
  method("LoadSetting", 2, [app](Call& c) {
    const std::string a0 = c.text(0), b0 = c.text(1);
    std::string a = a0, b = b0;
    std::string r = (*app)->LoadSetting(a, b);
    if (a != a0) c.out(0, uno::Any(fromUtf8(a)));
    if (b != b0) c.out(1, uno::Any(fromUtf8(b)));
    return uno::Any(fromUtf8(r));
  });
  method("GetINI", 0, [app](Call&) { return uno::Any(fromUtf8((*app)->GetINI())); });
  // The library may change the interval; the changed value goes back to the caller's variable.
  method("StartTimer", 1, [app](Call& c) {
    const std::int32_t given = c.long32(0);
    std::int32_t interval = given;
    (*app)->StartTimer(interval);
    if (interval != given) c.out(0, uno::Any(sal_Int32(interval)));
    return uno::Any();
  });
  // The only members marked as stops are PauseTimer, Stop_Pause and StopTimer: each gives up a
  // reply in progress before it runs.
  method("PauseTimer", 0, none([app] { (*app)->PauseTimer(); }), true);
  method("Stop_Pause", 0, none([app] { (*app)->Stop_Pause(); }), true);
  method("StopTimer", 0, none([app] { (*app)->StopTimer(); }), true);
  method("SetNumberOfReading", 1, [app](Call& c) {
    (*app)->SetNumberOfReading(c.long32(0));
    return uno::Any();
  });
  // Kind and placement are by reference; each one is passed back only if AddChart changed it.
  method("AddChart", 2, [app](Call& c) {
    const std::int16_t givenKind = c.short16(0);
    const bool givenInSheet = c.boolean(1);
    std::int16_t kind = givenKind;
    bool inSheet = givenInSheet;
    (*app)->AddChart(kind, inSheet);
    if (kind != givenKind) c.out(0, uno::Any(sal_Int16(kind)));
    if (inSheet != givenInSheet) c.out(1, uno::Any(inSheet));
    return uno::Any();
  });
  method("SetAtTime", 1, [app](Call& c) {
    (*app)->SetAtTime(c.text(0));
    return uno::Any();
  });
  method("SetBegin", 1, [app](Call& c) {
    (*app)->SetBegin(c.long32(0));
    return uno::Any();
  });
  method("SetTerimnatingUpon", 1, [app](Call& c) {
    (*app)->SetTerimnatingUpon(c.long32(0));
    return uno::Any();
  });
  method("SetStopTime", 4, [app](Call& c) {
    (*app)->SetStopTime(c.text(0), c.text(1), c.text(2), c.long32(3));
    return uno::Any();
  });
  method("FindDevice", 0, none([app] { (*app)->FindDevice(); }));
  method("FindTCPIPDevice", 2, [app](Call& c) {
    (*app)->FindTCPIPDevice(c.short16(0), c.text(1));
    return uno::Any();
  });
  method("FindRsrc", 2, [app](Call& c) {
    (*app)->FindRsrc(c.text(0), c.text(1));
    return uno::Any();
  });
  method("FindRsrc2", 1,
         [app](Call& c) { return uno::Any(fromUtf8((*app)->FindRsrc2(c.text(0)))); });
  method("GetDevSesn", 3, [app](Call& c) {
    (*app)->GetDevSesn(c.long32(0), c.long32(1), c.text(2));
    return uno::Any();
  });
  method("GetIDN", 1, [app](Call& c) {
    (*app)->GetIDN(c.short16(0));
    return uno::Any();
  });
  method("RMClose", 0, none([app] { (*app)->RMClose(); }));
}

uno::Reference<uno::XInterface> create(const uno::Reference<uno::XComponentContext>& context) {
  // Cast through OWeakObject to get one XInterface base out of the implementation helper.
  return static_cast<cppu::OWeakObject*>(new AutomationObject(context));
}

// Runs during static initialisation, when the library is loaded, and registers the factory under
// the implementation name and the ProgId.
const bool registered = registerImplementation({kImplementationName, {meterlog::kProgId}, &create});

}  // namespace

}  // namespace office::extension
