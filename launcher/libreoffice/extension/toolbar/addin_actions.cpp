/*
 * Carries out the toolbar's actions in a spreadsheet by driving a logging library's automation
 * object and, for single readings, a VISA session on the connected counter. runAction maps a
 * toolbar position to one action, and each action gets the library through library(). On first
 * use, library() creates it, restores the saved language and registers a model observer that
 * re-offers START when a run ends. Settings travel as strings through the library's LoadSetting
 * and SaveSetting: dialogs load them on open and save them only after OK and validation. Shared
 * state lives in one AddinState, where session 0 means no counter, and errors raised as Failure
 * end as an error box in runAction.
 */
#include "launcher/libreoffice/extension/toolbar/addin_actions.h"

#include <algorithm>
#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/awt/XRequestCallback.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/script/BasicErrorException.hpp>
#include <com/sun/star/script/XInvocation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/ui/dialogs/TemplateDescription.hpp>
#include <com/sun/star/ui/dialogs/XExecutableDialog.hpp>
#include <com/sun/star/ui/dialogs/XFilePicker3.hpp>
#include <com/sun/star/ui/dialogs/XFilterManager.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/libreoffice/extension/toolbar/dialog_kit.h"
#include "launcher/libreoffice/extension/toolbar_model.h"
#include "visa/include/visa.h"

#ifndef MODEL6284_VERSION
// Shown on the About dialog after "Version "; a build that does not define the macro shows
// "unknown".
#define MODEL6284_VERSION "unknown"
#endif

namespace office::extension::toolbar {

namespace uno = com::sun::star::uno;
namespace awt = com::sun::star::awt;
namespace frame = com::sun::star::frame;
namespace lang = com::sun::star::lang;
namespace sheet = com::sun::star::sheet;
namespace script = com::sun::star::script;
namespace dialogs = com::sun::star::ui::dialogs;
namespace table = com::sun::star::table;
using uno::Any;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// Used as the title of every message box and as the program name on the About dialog.
constexpr char kTitle[] = "Tevra 6284 Tevra-Link";

// A failure to show to the user, with the text to show.
struct Failure {
  std::string text;
};

// Plain UNO errors carry their text in Message, converted here to UTF-8.
std::string describe(const uno::Exception& e) {
  return utf8(e.Message);
}

// The library's errors arrive wrapped twice; the library's own text is innermost.
std::string describe(const com::sun::star::reflection::InvocationTargetException& e) {
  // A Basic error raised inside a library call arrives as InvocationTargetException inside
  // InvocationTargetException around BasicErrorException, and its ErrorMessageArgument is
  // returned. With only one level of wrapping, the inner Message is used; otherwise the outer
  // Message is used.
  com::sun::star::reflection::InvocationTargetException wrapper;
  com::sun::star::script::BasicErrorException error;
  if ((e.TargetException >>= wrapper) && (wrapper.TargetException >>= error))
    return utf8(error.ErrorMessageArgument);
  uno::Exception inner;
  if (e.TargetException >>= inner) return utf8(inner.Message);
  return utf8(e.Message);
}

// The logging library's automation object, called by member name. One per office.
class Library {
 public:
  // If creating the service throws, the UNO text becomes a Failure. A null result, or one without
  // XInvocation, also throws Failure. Either way no Library exists afterwards, so library() tries
  // again on the next action.
  explicit Library(const Reference<uno::XComponentContext>& context) {
    try {
      invocation_.set(
          context->getServiceManager()->createInstanceWithContext("Meterlog.Application", context),
          UNO_QUERY);
    } catch (const uno::Exception& e) {
      throw Failure{"The logging library cannot be loaded:\n" + describe(e)};
    }
    if (!invocation_.is()) throw Failure{"The logging library is not installed."};
  }

  // Invokes a member by name with the arguments packed into a UNO sequence and returns its result;
  // the out-parameter indexes and values are discarded. Errors from inside the library are
  // unwrapped by the InvocationTargetException overload of describe, and both kinds become a
  // Failure prefixed with the member name.
  Any call(const char* member, std::vector<Any> args = {}) {
    uno::Sequence<sal_Int16> outIndex;
    uno::Sequence<Any> out;
    try {
      return invocation_->invoke(
          OUString::createFromAscii(member),
          uno::Sequence<Any>(args.data(), static_cast<sal_Int32>(args.size())), outIndex, out);
    } catch (const com::sun::star::reflection::InvocationTargetException& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    } catch (const uno::Exception& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    }
  }
  // Reads a property of the automation object; errors become a Failure named after the property,
  // as in call.
  Any get(const char* member) {
    try {
      return invocation_->getValue(OUString::createFromAscii(member));
    } catch (const com::sun::star::reflection::InvocationTargetException& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    } catch (const uno::Exception& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    }
  }
  // Writes a property, as for the library's session and device-count fields; errors are reported
  // as in call.
  void set(const char* member, const Any& value) {
    try {
      invocation_->setValue(OUString::createFromAscii(member), value);
    } catch (const com::sun::star::reflection::InvocationTargetException& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    } catch (const uno::Exception& e) {
      throw Failure{std::string(member) + ":\n" + describe(e)};
    }
  }

  // A result that is not a string leaves s empty, so the caller gets "" rather than an error.
  std::string text(const char* member, std::vector<Any> args = {}) {
    OUString s;
    call(member, std::move(args)) >>= s;
    return utf8(s);
  }
  // Passes the key and the fallback to the library's LoadSetting and returns its text; every
  // dialog loads its fields through here.
  std::string load(const std::string& key, const std::string& fallback) {
    return text("LoadSetting", {Any(ou(key)), Any(ou(fallback))});
  }
  void save(const std::string& key, const std::string& value) {
    call("SaveSetting", {Any(ou(key)), Any(ou(value))});
  }
  // The English text is used when the library returns nothing or echoes the id back. For example,
  // idText("551", "About") gives "About" when GetIdText returns "" or "551".
  std::string idText(const std::string& id, const std::string& english) {
    const std::string t = text("GetIdText", {Any(ou(id))});
    return t.empty() || t == id ? english : t;
  }
  // A property that cannot be extracted as a 32-bit integer reads as 0.
  sal_Int32 integer(const char* member) {
    sal_Int32 v = 0;
    get(member) >>= v;
    return v;
  }

 private:
  Reference<script::XInvocation> invocation_;
};

// What the add-in keeps between button presses: the library object, the last search's rows
// and the counter the user connected.
struct AddinState {
  // Stays null until a creation succeeds; a failed creation leaves it null, so the next action
  // retries.
  std::unique_ptr<Library> library;
  // Column 3, the address, is what connect() compares with connectedAddress to mark the connected
  // row.
  std::vector<std::vector<std::string>> rows;  // instrument, name, maker, address
  // The library's session for each row, filled in step with rows by each search.
  std::vector<sal_Int32> rowSessions;
  // Address of the connected row; it also decides whether writeCommand appends a newline.
  std::string connectedAddress;
  // VISA session used for commands; 0 means no counter is connected, which requireCounter and
  // offerStart test.
  sal_Int32 session = 0;
  // Set once the model observer is registered, so a process registers it only once.
  bool observing = false;
  // Service that runs offerStart after the model's notification returns. It is null if the service
  // could not be created, and then START is not re-offered when a run ends.
  Reference<awt::XRequestCallback> async;
};

// All actions share this one instance; it is created on first use and never deleted.
AddinState& state() {
  static AddinState* s = new AddinState;  // lives as long as the office process
  return *s;
}

// Returns the comma-separated field at index, or "" when the text has too few commas. For example,
// fieldOf("ACME,6284,SN1,1.0", 1) starts at 5, just after the first comma, finds the next comma at
// 9 and returns "6284". For the last field, find gives npos and substr takes the rest of the text.
std::string fieldOf(const std::string& text, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = text.find(',', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return text.substr(start, text.find(',', start) - start);
}

// Parses a leading decimal integer and ignores what follows, so "250ms" gives 250. Only when no
// digits are read, as with "" or "abc", is fallback returned.
int toInt(const std::string& s, int fallback) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  return end == s.c_str() ? fallback : static_cast<int>(v);
}

// The frame's container window is the parent for dialogs and message boxes; a null frame gives a
// null parent.
Reference<awt::XWindowPeer> windowOf(const Reference<frame::XFrame>& f) {
  return f.is() ? Reference<awt::XWindowPeer>(f->getContainerWindow(), UNO_QUERY) : nullptr;
}

// Shows a modal OK box, an error box when error is true. Any UNO exception while creating or
// showing it is swallowed, so reporting a failure never raises another one.
void message(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f,
             const std::string& text, bool error) {
  try {
    Reference<awt::XMessageBoxFactory> boxes(
        context->getServiceManager()->createInstanceWithContext("com.sun.star.awt.Toolkit",
                                                                context),
        UNO_QUERY_THROW);
    auto box = boxes->createMessageBox(
        windowOf(f), error ? awt::MessageBoxType_ERRORBOX : awt::MessageBoxType_INFOBOX,
        awt::MessageBoxButtons::BUTTONS_OK, ou(kTitle), ou(text));
    box->execute();
  } catch (const uno::Exception&) {
  }
}

// The add-in enables START whenever a counter is connected and no run is going: after the
// user connects, and again when a run ends (the library then disables it).
bool running() {
  // A run counts as going while either PAUSE or STOP is enabled.
  auto& m = ToolbarModel::instance();
  return m.button(ToolbarModel::Pause).enabled || m.button(ToolbarModel::Stop).enabled;
}
// START is enabled only with a counter connected and no run going; otherwise the model is left as
// it is.
void offerStart() {
  if (state().session != 0 && !running())
    ToolbarModel::instance().setEnabled(ToolbarModel::Start, true);
}

// Queued on the AsyncCallback service, so offerStart runs after the model's notification has
// returned.
class OfferStart : public cppu::WeakImplHelper1<awt::XCallback> {
 public:
  void SAL_CALL notify(const Any&) override { offerStart(); }
};

// Returns the shared library object, creating it on the first call; a creation failure propagates
// as Failure and nothing is stored.
Library& library(const Reference<uno::XComponentContext>& context) {
  AddinState& s = state();
  if (!s.library) {
    s.library = std::make_unique<Library>(context);
    // The language the user chose last time.
    const std::string language = s.library->load("AddinLanguage", "");
    if (!language.empty()) {
      // The loop runs from 0 through the returned value inclusive and selects each index whose
      // name matches the saved one. get<sal_Int32> throws a UNO exception if the result is not an
      // integer.
      const sal_Int32 last = s.library->call("GetLanguageCount").get<sal_Int32>();
      for (sal_Int32 i = 0; i <= last; ++i)
        if (s.library->text("GetLanguage", {Any(i)}) == language)
          s.library->call("SetLanguage", {Any(i)});
    }
  }
  // The observer is registered only after the library exists, so a failed creation registers
  // nothing. observing stays true even when the AsyncCallback service is missing.
  if (!s.observing) {
    s.observing = true;
    s.async.set(context->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.awt.AsyncCallback", context),
                UNO_QUERY);
    // A run that ends disables STOP; START comes back afterwards (not from inside the
    // model's notification, which must not change the model).
    ToolbarModel::instance().observe([](int position) {
      // Only a notification for STOP while STOP is disabled queues a callback; every other
      // position, and an enabled STOP, is ignored.
      if (position != ToolbarModel::Stop || ToolbarModel::instance().button(position).enabled)
        return;
      if (state().async.is()) state().async->addCallback(new OfferStart, Any());
    });
  }
  return *s.library;
}

// ---- VISA on the connected counter (the session belongs to the library's search) ----------

bool isSocket(const std::string& address) {
  // A raw-socket VISA resource has "::SOCKET" in its address, as in TCPIP0::host::port::SOCKET.
  return address.find("::SOCKET") != std::string::npos;
}

// Sends one command over the connected session. VISA statuses below VI_SUCCESS are errors, while
// warnings count as success.
void writeCommand(const std::string& command) {
  const AddinState& s = state();
  std::string message = command;
  // Nothing else ends a message on a raw socket.
  if (isSocket(s.connectedAddress)) message += "\n";
  ViUInt32 written = 0;
  const ViStatus status =
      viWrite(static_cast<ViSession>(s.session), reinterpret_cast<ViConstBuf>(message.data()),
              static_cast<ViUInt32>(message.size()), &written);
  if (status < VI_SUCCESS) throw Failure{"The counter did not take \"" + command + "\"."};
}

// Writes the command, then reads one reply of at most 255 bytes into a zeroed buffer. A read error
// becomes a Failure carrying VISA's own description of the status.
std::string query(const std::string& command) {
  writeCommand(command);
  char buffer[256] = {};
  ViUInt32 count = 0;
  const ViStatus status = viRead(static_cast<ViSession>(state().session),
                                 reinterpret_cast<ViPBuf>(buffer), sizeof buffer - 1, &count);
  if (status < VI_SUCCESS) {
    char desc[256] = {};
    viStatusDesc(static_cast<ViSession>(state().session), status, desc);
    throw Failure{"Error status description:\n" + std::string(desc)};
  }
  std::string reply(buffer, count);
  while (!reply.empty() && static_cast<unsigned char>(reply.back()) <= ' ') reply.pop_back();
  return reply;
}

// ---- the measurement functions the add-in offers ------------------------------------------

struct FunctionChoice {
  const char* id;  // text id in the language file, "" when it has none
  const char* english;
  const char* command;  // "" keeps the counter's function
};
// Index 0 keeps the counter's own setting, and start() sends nothing for it. The list index chosen
// in Set up Instrument is saved as the Function setting and used as an index here, so reordering
// entries changes what a saved index means.
constexpr FunctionChoice kFunctions[] = {
    {"", "As set on the counter", ""},
    {"581", "Freq CH1", "FUNC 'FREQ 1'"},
    {"581", "Freq CH2", "FUNC 'FREQ 2'"},
    {"581", "Freq CH3", "FUNC 'FREQ 3'"},
    {"582", "Ratio 1:2", "CONF:FREQ:RAT (@1),(@2)"},
    {"583", "Period CH1", "CONF:PER (@1)"},
    {"583", "Period CH2", "CONF:PER (@2)"},
    {"587", "Rise", "CONF:RTIM"},
    {"588", "Fall", "CONF:FTIM"},
    {"585", "Width Pos", "CONF:PWID"},
    {"585", "Width Neg", "CONF:NWID"},
    {"586", "Intval", "CONF:TINT"},
    {"", "Phase", "CONF:PHAS"},
    {"", "Duty cycle", "CONF:DCYC"},
    {"", "Totalize", "CONF:TOTalize:TIMED (@1)"},
};
constexpr int kFunctionCount = static_cast<int>(std::size(kFunctions));

// Entries without an id keep their English name. For the others, the first word is translated and
// the rest is kept: "Freq CH1" with id 581 gives idText("581", "Freq") + " CH1". "Rise" has no
// space, so the whole name is looked up and the rest is "".
std::string functionName(Library& lib, int i) {
  const FunctionChoice& f = kFunctions[i];
  if (!*f.id) return f.english;
  // The language file names the function; the channel or kind stays as written here.
  const std::string english(f.english);
  const std::string base = english.substr(0, english.find(' '));
  const std::string rest = english.size() > base.size() ? english.substr(base.size()) : "";
  return lib.idText(f.id, base) + rest;
}

// ---- the actions ---------------------------------------------------------------------------

void about(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f) {
  // Creating the library first means that a missing library ends the action with its error before
  // any dialog opens.
  Library& lib = library(context);
  std::vector<std::string> languages;
  try {
    const sal_Int32 last = lib.call("GetLanguageCount").get<sal_Int32>();
    // GetLanguageCount's value is taken as the last index, so the loop includes it.
    for (sal_Int32 i = 0; i <= last; ++i) languages.push_back(lib.text("GetLanguage", {Any(i)}));
  } catch (const Failure&) {
    // Without the settings file the library knows no languages (it has said so); the
    // dialog still names the program.
    languages.clear();
  }
  // The saved language defaults to the first one listed. selected ends on the last matching index
  // and stays 0 when nothing matches.
  const std::string chosen = lib.load("AddinLanguage", languages.empty() ? "" : languages[0]);
  int selected = 0;
  for (std::size_t i = 0; i < languages.size(); ++i)
    if (languages[i] == chosen) selected = static_cast<int>(i);

  // The title, label and button texts come from the library's language file by id, with the
  // English text when it has none.
  Dialog d(context, "MeterlogAbout", lib.idText("551", "About"), 190, 105);
  d.label("Name", kTitle, {10, 8, 170, 12});
  d.label("Version", std::string("Version ") + MODEL6284_VERSION, {10, 22, 170, 10});
  d.label("Purpose", "Logs readings of the model 6284 counter into this spreadsheet.",
          {10, 34, 170, 18});
  d.label("LanguageLabel", lib.idText("552", "Language"), {10, 58, 60, 10});
  d.list("Language", languages, selected, {72, 56, 108, 14});
  d.button("Ok", lib.idText("003", "OK"), {130, 84, 50, 14}, Dialog::Role::Ok);
  // Picking a language switches the library's texts at once, so the dialog shows them.
  d.onSelect("Language", [&] {
    // The list index serves both as the library's language number and as an index into languages,
    // so the two must be in the same order. A failure shows an error box and leaves the dialog
    // open.
    const int i = d.selected("Language");
    if (i < 0) return;
    try {
      lib.call("SetLanguage", {Any(sal_Int32(i))});
      lib.save("AddinLanguage", languages[static_cast<std::size_t>(i)]);
      d.setTitle(lib.idText("551", "About"));
      d.setText("LanguageLabel", lib.idText("552", "Language"));
      d.setText("Ok", lib.idText("003", "OK"));
    } catch (const Failure& e) {
      message(context, f, e.text, true);
    }
  });
  // The handlers capture this function's locals by reference, so they must not run after this
  // function returns.
  d.execute(windowOf(f));
}

void connect(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f) {
  Library& lib = library(context);
  AddinState& s = state();
  // On open, the dialog shows the last search's rows and state; Connect and Disconnect stay
  // disabled until a row is selected.
  Dialog d(context, "MeterlogConnect", "Connect to Device", 300, 190);
  d.label("Frame", "Identified Instruments on My Computer", {8, 6, 284, 10});
  d.table("Devices", {"Instrument", "Name", "Manufacturer", "Address"}, {50, 50, 70, 120},
          {8, 18, 284, 100});
  d.label("Status", "", {8, 122, 284, 10});
  d.label("AddressLabel", "TCP/IP address:", {8, 138, 60, 10});
  d.edit("Address", lib.load("TcpAddress", ""), {70, 136, 222, 13});
  d.button("Close", "Close", {242, 168, 50, 14}, Dialog::Role::Ok);

  // Refreshes the table and status from AddinState and selects the connected row, found by
  // comparing the address column. With no connection, marked stays -1, which clears the selection
  // and disables Disconnect. Connect is disabled on every refresh, so the user picks a row again.
  auto show = [&] {
    d.setRows("Devices", s.rows);
    d.setText("Status", s.session ? "Connected: " + s.connectedAddress : "Not connected");
    int marked = -1;
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      if (s.session && s.rows[i][3] == s.connectedAddress) marked = static_cast<int>(i);
    d.setEnabled("Connect", false);
    d.setEnabled("Disconnect", marked >= 0);
    d.selectRow("Devices", marked);
  };
  // Clears the connection here and in the library by setting m_wkSesn to 0, then disables START.
  auto disconnect = [&] {
    s.session = 0;
    s.connectedAddress.clear();
    lib.set("m_wkSesn", Any(sal_Int32(0)));
    ToolbarModel::instance().setEnabled(ToolbarModel::Start, false);
  };
  // Wraps a handler so that a Failure shows an error box instead of escaping the handler. body is
  // captured by value because the returned lambda outlives this call; everything else is captured
  // by reference.
  auto guarded = [&](auto body) {
    return [&, body] {
      try {
        body();
      } catch (const Failure& e) {
        message(context, f, e.text, true);
      }
    };
  };
  d.button("Search", "Search", {8, 168, 60, 14}, Dialog::Role::Plain, guarded([&] {
             // A new search closes the sessions of the last one, the connected counter's too.
             if (s.session) disconnect();
             // RMClose runs before the new search, and the typed address is saved even if the
             // search then fails.
             lib.call("RMClose");
             const std::string address = d.text("Address");
             lib.save("TcpAddress", address);
             // The count is reset before FindTCPIPDevice and FindDevice, then read back as the
             // number of devices to list.
             lib.set("m_DevCount", Any(sal_Int16(0)));
             lib.call("FindTCPIPDevice", {Any(sal_Int16(0)), Any(ou(address))});
             lib.call("FindDevice");
             s.rows.clear();
             s.rowSessions.clear();
             const sal_Int32 found = lib.integer("m_DevCount");
             for (sal_Int32 i = 0; i < found; ++i) {
               // Each GetIDN call selects device i in the library; its reply, address and session
               // are then read from the library's fields before the next call replaces them.
               lib.call("GetIDN", {Any(sal_Int16(i))});
               const std::string reply = utf8(lib.get("m_IDNbuff").get<OUString>());
               const std::string where = utf8(lib.get("m_IDNAddr").get<OUString>());
               // The rows of the device list: a reply gives instrument, model and maker.
               if (reply.empty())
                 s.rows.push_back({"", "", "NA:COMMAND ERR", where});
               else
                 s.rows.push_back({"Counter", fieldOf(reply, 1), fieldOf(reply, 0), where});
               s.rowSessions.push_back(lib.integer("m_IDNSesn"));
             }
             show();
             // When something is found, the first row is selected and Connect is enabled,
             // overriding what show() just set; otherwise the status says no counter was found.
             if (s.rows.empty()) {
               d.setText("Status", "No counter found.");
             } else {
               // The first counter found is the likely choice: Connect takes it at once.
               d.selectRow("Devices", 0);
               d.setEnabled("Connect", true);
             }
           }));
  d.button("Connect", "Connect", {130, 168, 50, 14}, Dialog::Role::Plain, guarded([&] {
             // Nothing happens without a selected row. GetIDN is called again for that row, so
             // m_IDNSesn holds its session, which becomes both the add-in's session and the
             // library's working session.
             const int row = d.selectedRow("Devices");
             if (row < 0) return;
             lib.call("GetIDN", {Any(sal_Int16(row))});
             s.session = lib.integer("m_IDNSesn");
             lib.set("m_wkSesn", Any(s.session));
             // The address is taken from s.rows by the table's row index, which holds while the
             // table shows s.rows.
             s.connectedAddress = s.rows[static_cast<std::size_t>(row)][3];
             offerStart();
             show();
           }));
  d.button("Disconnect", "Disconnect", {186, 168, 50, 14}, Dialog::Role::Plain, guarded([&] {
             disconnect();
             show();
           }));
  // Selecting the connected row offers only Disconnect, any other row offers only Connect, and no
  // selection disables both.
  d.onSelect("Devices", [&] {
    const int row = d.selectedRow("Devices");
    const bool isConnected = row >= 0 && s.session != 0 &&
                             s.rows[static_cast<std::size_t>(row)][3] == s.connectedAddress;
    d.setEnabled("Connect", row >= 0 && !isConnected);
    d.setEnabled("Disconnect", isConnected);
  });
  d.setEnabled("Connect", false);
  d.setEnabled("Disconnect", false);
  d.setText("Status", s.session ? "Connected: " + s.connectedAddress : "Not connected");
  d.setRows("Devices", s.rows);
  d.execute(windowOf(f));
}

// Shows the measurement settings with their saved values and saves them only after OK and a valid
// interval; start() reads them back on the next run.
void functions(const Reference<uno::XComponentContext>& context,
               const Reference<frame::XFrame>& f) {
  Library& lib = library(context);
  std::vector<std::string> names;
  for (int i = 0; i < kFunctionCount; ++i) names.push_back(functionName(lib, i));
  Dialog d(context, "MeterlogFunctions", "Set up Instrument", 230, 166);
  d.label("FunctionLabel", "Function:", {8, 10, 70, 10});
  // The saved function index preselects the list; a non-numeric saved value gives 0.
  d.list("Function", names, toInt(lib.load("Function", "0"), 0), {80, 8, 142, 14});
  d.label("IntervalLabel", "Interval (ms):", {8, 30, 70, 10});
  d.edit("Interval", lib.load("Interval", "1000"), {80, 28, 60, 13});
  d.label("StopLabel", "Stop:", {8, 50, 70, 10});
  // Terminating is stored as the list index 0 to 2 and clamped on load; start() treats 2 as a
  // duration and then sends the stop time.
  d.list("Stop", {"When STOP is pressed", "After a number of readings", "After a duration"},
         std::clamp(toInt(lib.load("Terminating", "1"), 1), 0, 2), {80, 48, 142, 14});
  d.label("CountLabel", "Readings:", {8, 70, 70, 10});
  d.edit("Count", lib.load("ReadPoints", "100"), {80, 68, 60, 13});
  d.label("DurationLabel", "Duration (h m s):", {8, 90, 70, 10});
  d.edit("Hours", lib.load("StopTime_HH", "0"), {80, 88, 26, 13});
  d.edit("Minutes", lib.load("StopTime_NN", "1"), {110, 88, 26, 13});
  d.edit("Seconds", lib.load("StopTime_SS", "0"), {140, 88, 26, 13});
  d.label("BeginLabel", "Begin:", {8, 110, 70, 10});
  // Begin is stored one-based, so the index is the stored value minus one: a stored 3 selects the
  // external trigger, and the save adds the 1 back. start() treats 2 as a date and time.
  d.list("Begin", {"At once", "At a date and time", "On the external trigger"},
         std::clamp(toInt(lib.load("Begin", "1"), 1) - 1, 0, 2), {80, 108, 142, 14});
  d.label("AtLabel", "Start time:", {8, 130, 70, 10});
  d.edit("At", lib.load("AtTime", "2026/01/01 00:00:00"), {80, 128, 100, 13});
  d.button("Ok", "OK", {116, 148, 50, 14}, Dialog::Role::Ok);
  d.button("Cancel", "Cancel", {172, 148, 50, 14}, Dialog::Role::Cancel);
  // Enables only the fields that the chosen Stop and Begin options use. It runs once before the
  // dialog opens, so the first view matches the saved choices.
  auto follow = [&] {
    const int stop = d.selected("Stop");
    d.setEnabled("Count", stop == 1);
    d.setEnabled("Hours", stop == 2);
    d.setEnabled("Minutes", stop == 2);
    d.setEnabled("Seconds", stop == 2);
    d.setEnabled("At", d.selected("Begin") == 1);
  };
  d.onSelect("Stop", follow);
  d.onSelect("Begin", follow);
  follow();
  // Any result other than 1, such as Cancel, saves nothing.
  if (d.execute(windowOf(f)) != 1) return;
  const int interval = toInt(d.text("Interval"), 0);
  // The interval is checked before anything is saved, so a bad value leaves every setting as it
  // was.
  if (interval <= 0) throw Failure{"The interval must be a number of milliseconds above 0."};
  // max(0, ...) stores 0 when a list has no selection, which reads as -1.
  lib.save("Function", std::to_string(std::max(0, d.selected("Function"))));
  lib.save("Interval", std::to_string(interval));
  lib.save("Terminating", std::to_string(std::max(0, d.selected("Stop"))));
  // Number fields are saved as parsed integers, so text that does not start with a number is saved
  // as 0; the start time is saved as typed.
  lib.save("ReadPoints", std::to_string(toInt(d.text("Count"), 0)));
  lib.save("StopTime_HH", std::to_string(toInt(d.text("Hours"), 0)));
  lib.save("StopTime_NN", std::to_string(toInt(d.text("Minutes"), 0)));
  lib.save("StopTime_SS", std::to_string(toInt(d.text("Seconds"), 0)));
  lib.save("Begin", std::to_string(std::max(0, d.selected("Begin")) + 1));
  lib.save("AtTime", d.text("At"));
}

// Loads the chart settings into the dialog, checks them after OK and then saves them all; nothing
// is saved when a check fails.
void charts(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f) {
  Library& lib = library(context);
  Dialog d(context, "MeterlogCharts", "Logging Charts", 230, 150);
  d.label("KindLabel", "Chart:", {8, 10, 70, 10});
  d.list("Kind", {"No chart", "Strip chart", "Histogram", "Strip chart and histogram"},
         std::clamp(toInt(lib.load("Add_Chart", "1"), 1), 0, 3), {80, 8, 142, 14});
  // Flags are stored as the strings True and False; any other stored text reads as unchecked.
  d.check("InSheet", "On the data sheet", lib.load("In_Sheet", "True") == "True",
          {80, 26, 142, 12});
  d.label("PointsLabel", "Strip chart points:", {8, 44, 70, 10});
  d.edit("Points", lib.load("NumPoints", "100"), {80, 42, 50, 13});
  d.label("BinsLabel", "Histogram bins:", {8, 62, 70, 10});
  d.edit("Bins", lib.load("Bins", "10"), {80, 60, 50, 13});
  d.label("MinLabel", "Lower limit:", {8, 82, 70, 10});
  d.check("AutoMin", "Automatic", lib.load("SetAutoMin", "True") == "True", {80, 80, 60, 12});
  d.edit("Min", lib.load("MiniLimit", ""), {142, 80, 80, 13});
  d.label("MaxLabel", "Upper limit:", {8, 100, 70, 10});
  d.check("AutoMax", "Automatic", lib.load("SetAutoMax", "True") == "True", {80, 98, 60, 12});
  d.edit("Max", lib.load("MaxLimit", ""), {142, 98, 80, 13});
  d.button("Ok", "OK", {116, 130, 50, 14}, Dialog::Role::Ok);
  d.button("Cancel", "Cancel", {172, 130, 50, 14}, Dialog::Role::Cancel);
  if (d.execute(windowOf(f)) != 1) return;
  const int points = toInt(d.text("Points"), 0), bins = toInt(d.text("Bins"), 0);
  if (points < 2) throw Failure{"The strip chart needs at least 2 points."};
  if (bins < 3) throw Failure{"The histogram needs at least 3 bins."};
  const bool autoMin = d.checked("AutoMin"), autoMax = d.checked("AutoMax");
  char* end = nullptr;
  // A limit typed by hand must parse completely as a number, so "" and "1.5x" are rejected while
  // "1.5" passes. With its Automatic box ticked, the text is not checked, but it is still saved.
  for (const char* limit : {"Min", "Max"}) {
    const std::string v = d.text(limit);
    const bool automatic = std::string(limit) == "Min" ? autoMin : autoMax;
    std::strtod(v.c_str(), &end);
    if (!automatic && (v.empty() || *end != '\0'))
      throw Failure{std::string("The ") + (std::string(limit) == "Min" ? "lower" : "upper") +
                    " limit must be a number, or automatic."};
  }
  lib.save("Add_Chart", std::to_string(std::max(0, d.selected("Kind"))));
  lib.save("In_Sheet", d.checked("InSheet") ? "True" : "False");
  lib.save("NumPoints", std::to_string(points));
  lib.save("Bins", std::to_string(bins));
  lib.save("SetAutoMin", autoMin ? "True" : "False");
  lib.save("SetAutoMax", autoMax ? "True" : "False");
  lib.save("MiniLimit", d.text("Min"));
  lib.save("MaxLimit", d.text("Max"));
}

// Walks from frame to controller to model. A null at any step, or a document that is not a
// spreadsheet, throws Failure, so code after the call may use f and its controller.
Reference<frame::XModel> documentOf(const Reference<frame::XFrame>& f) {
  Reference<frame::XController> controller = f.is() ? f->getController() : nullptr;
  Reference<frame::XModel> model = controller.is() ? controller->getModel() : nullptr;
  Reference<lang::XServiceInfo> info(model, UNO_QUERY);
  if (!info.is() || !info->supportsService("com.sun.star.sheet.SpreadsheetDocument"))
    throw Failure{"This works in a spreadsheet."};
  return model;
}

// documentOf is called only for its check; the controller must then be a spreadsheet view, or
// UNO_QUERY_THROW throws.
Reference<sheet::XSpreadsheet> activeSheet(const Reference<frame::XFrame>& f) {
  documentOf(f);
  Reference<sheet::XSpreadsheetView> view(f->getController(), UNO_QUERY_THROW);
  return view->getActiveSheet();
}

void requireCounter() {
  if (state().session == 0) throw Failure{"Connect to a counter first (Connect to Device)."};
}

// Starts a logging run from the saved settings, or resumes a paused one.
void start(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f) {
  Library& lib = library(context);
  auto& model = ToolbarModel::instance();
  // During a pause START resumes the run.
  if (model.button(ToolbarModel::Stop).enabled && !model.button(ToolbarModel::Pause).enabled) {
    lib.call("Stop_Pause");
    return;
  }
  requireCounter();
  Reference<frame::XModel> document = documentOf(f);
  Reference<sheet::XSpreadsheet> sheet = activeSheet(f);

  const int function = toInt(lib.load("Function", "0"), 0);
  // The saved function's command goes to the counter before the library is configured; index 0 and
  // out-of-range values send nothing.
  if (function > 0 && function < kFunctionCount) writeCommand(kFunctions[function].command);

  const sal_Int32 interval = toInt(lib.load("Interval", "1000"), 1000);
  const sal_Int32 terminating = toInt(lib.load("Terminating", "1"), 1);
  const sal_Int32 begin = toInt(lib.load("Begin", "1"), 1);
  const sal_Int16 kind = static_cast<sal_Int16>(toInt(lib.load("Add_Chart", "1"), 1));
  const bool inSheet = lib.load("In_Sheet", "True") == "True";

  // The document and sheet are handed over first, then the run limits. The at-time and stop-time
  // calls are made only for begin 2 and terminating 2, the options that use them.
  lib.call("SetApp", {Any(document)});
  lib.call("SetSheet", {Any(sheet)});
  lib.call("SetNumberOfReading", {Any(sal_Int32(toInt(lib.load("ReadPoints", "100"), 100)))});
  lib.call("SetBegin", {Any(begin)});
  lib.call("SetTerimnatingUpon", {Any(terminating)});
  if (begin == 2) lib.call("SetAtTime", {Any(ou(lib.load("AtTime", "")))});
  if (terminating == 2)
    lib.call("SetStopTime",
             {Any(ou(lib.load("StopTime_HH", "0"))), Any(ou(lib.load("StopTime_NN", "0"))),
              Any(ou(lib.load("StopTime_SS", "0"))), Any(interval)});
  // The cells a chart workbook carries for the user: the strip chart's window and the
  // number of bins. A plain sheet gets them from the Charts settings.
  auto cell = [&](const char* address) {
    // Returns the top-left cell of the named range on the active sheet.
    Reference<table::XCellRange> range(sheet, UNO_QUERY_THROW);
    return range->getCellRangeByName(OUString::createFromAscii(address))->getCellByPosition(0, 0);
  };
  const double points = toInt(lib.load("NumPoints", "100"), 100);
  const double bins = toInt(lib.load("Bins", "10"), 10);
  // Kind 1 writes the strip points to F8, kind 2 writes the bins to G10, and kind 3 writes both,
  // to G8 and G14. Kind 0 writes nothing, and all of this happens before AddChart.
  if (kind == 1) cell("F8")->setValue(points);
  if (kind == 3) cell("G8")->setValue(points);
  if (kind == 2) cell("G10")->setValue(bins);
  if (kind == 3) cell("G14")->setValue(bins);
  lib.call("AddChart", {Any(kind), Any(inSheet)});
  // The timer starts last, once the chart has been added.
  lib.call("StartTimer", {Any(interval)});
}

// Takes one reading from the counter into the top-left cell of the current selection.
void measure(const Reference<uno::XComponentContext>&, const Reference<frame::XFrame>& f) {
  requireCounter();
  documentOf(f);
  Reference<frame::XController> controller = f->getController();
  Reference<table::XCell> target;
  // Throws unless the controller has a model; the reference is not kept.
  Reference<frame::XModel>(controller->getModel(), UNO_QUERY_THROW);
  Reference<com::sun::star::view::XSelectionSupplier> selection(controller, UNO_QUERY_THROW);
  // A selection that is not a cell range gives a null range and a Failure.
  Reference<table::XCellRange> range(selection->getSelection(), UNO_QUERY);
  if (!range.is()) throw Failure{"Select the cell for the reading."};
  target = range->getCellByPosition(0, 0);
  std::string reply = query("READ?");
  // A decimal comma reads as a point, as the logging does.
  if (const auto comma = reply.find(','); comma != std::string::npos) reply[comma] = '.';
  char* end = nullptr;
  // Only the first comma is replaced, so "1,5" reads as 1.5. strtod stops at the first character
  // it cannot use, so trailing units are ignored; only a reply with no number at its start is
  // rejected.
  const double value = std::strtod(reply.c_str(), &end);
  if (end == reply.c_str()) throw Failure{"The counter gave no reading (\"" + reply + "\")."};
  target->setValue(value);
}

// Saves or exports the spreadsheet through a save dialog that offers four formats; the ODF entry
// is both the default and the fallback.
void files(const Reference<uno::XComponentContext>& context, const Reference<frame::XFrame>& f) {
  Reference<frame::XModel> document = documentOf(f);
  const Any kind(dialogs::TemplateDescription::FILESAVE_AUTOEXTENSION);
  Reference<dialogs::XFilePicker3> picker(
      context->getServiceManager()->createInstanceWithArgumentsAndContext(
          "com.sun.star.ui.dialogs.FilePicker", uno::Sequence<Any>(&kind, 1), context),
      UNO_QUERY_THROW);
  struct Format {
    const char* title;
    const char* pattern;
    const char* filter;
  };
  static constexpr Format kFormats[] = {
      {"ODF Spreadsheet (.ods)", "*.ods", "calc8"},
      {"Excel 2007-365 (.xlsx)", "*.xlsx", "Calc MS Excel 2007 XML"},
      {"Text CSV (.csv)", "*.csv", "Text - txt - csv (StarCalc)"},
      {"PDF (.pdf)", "*.pdf", "calc_pdf_Export"},
  };
  for (const Format& fmt : kFormats)
    picker->appendFilter(OUString::createFromAscii(fmt.title),
                         OUString::createFromAscii(fmt.pattern));
  picker->setCurrentFilter(OUString::createFromAscii(kFormats[0].title));
  picker->setTitle("File Access");
  // Anything other than 1 from execute, or no file chosen, ends without saving; only the first URL
  // is used.
  if (picker->execute() != 1) return;
  const auto urls = picker->getSelectedFiles();
  if (urls.getLength() == 0) return;
  const std::string chosen = utf8(picker->getCurrentFilter());
  const Format* format = &kFormats[0];
  // The chosen filter is matched by its title; a title that matches nothing leaves the ODF format.
  for (const Format& fmt : kFormats)
    if (chosen == fmt.title) format = &fmt;
  com::sun::star::beans::PropertyValue filter;
  filter.Name = "FilterName";
  filter.Value <<= OUString::createFromAscii(format->filter);
  Reference<frame::XStorable> storable(document, UNO_QUERY_THROW);
  try {
    // The workbook's own format keeps the document on that file; the others are exports.
    if (format == &kFormats[0])
      storable->storeAsURL(urls[0],
                           uno::Sequence<com::sun::star::beans::PropertyValue>(&filter, 1));
    else
      storable->storeToURL(urls[0],
                           uno::Sequence<com::sun::star::beans::PropertyValue>(&filter, 1));
  } catch (const uno::Exception& e) {
    // A storage error is reported with its UNO text after the fixed message.
    throw Failure{"The workbook could not be saved:\n" + describe(e)};
  }
}

}  // namespace

// Dispatches a toolbar position to its action. PAUSE and STOP go straight to the library's timer
// calls, and an unknown position does nothing. A Failure shows its text, and any other UNO
// exception its Message, in an error box, so neither reaches the caller.
void runAction(int position, const Reference<uno::XComponentContext>& context,
               const Reference<frame::XFrame>& frame) {
  try {
    switch (position) {
      case ToolbarModel::About:
        about(context, frame);
        break;
      case ToolbarModel::Connect:
        connect(context, frame);
        break;
      case ToolbarModel::Files:
        files(context, frame);
        break;
      case ToolbarModel::Functions:
        functions(context, frame);
        break;
      case ToolbarModel::Measure:
        measure(context, frame);
        break;
      case ToolbarModel::Charts:
        charts(context, frame);
        break;
      case ToolbarModel::Start:
        start(context, frame);
        break;
      case ToolbarModel::Pause:
        library(context).call("PauseTimer");
        break;
      case ToolbarModel::Stop:
        library(context).call("StopTimer");
        break;
      default:
        break;
    }
  } catch (const Failure& e) {
    message(context, frame, e.text, true);
  } catch (const uno::Exception& e) {
    message(context, frame, describe(e), true);
  }
}

}  // namespace office::extension::toolbar
