// The extension inside a real office: installed with unopkg into the test's own profile, then
// driven by a Basic macro stored in the document and by a Python macro of the user profile, each
// creating the Meterlog.Application service and logging 20 readings of a simulated counter into
// the current sheet; the library's errors as Basic and Python see them; and a counter that goes
// silent in the middle of a run.
#include <gtest/gtest.h>

#include <chrono>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/script/BasicErrorException.hpp>
#include <com/sun/star/script/XInvocation.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/provider/XScriptProviderSupplier.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "launcher/libreoffice/tests/office_fixture.h"
#include "sim_support.h"
#include "test_support.h"

namespace office::extension {
namespace {

using namespace com::sun::star;

// Basic module stored in the document. StartLog binds a new service object to the document and its
// "Data" sheet and returns "not opened" when FindRsrc2 reports something. Otherwise it starts a
// timed run of `readings` readings and returns m_DevCount as text; any error comes back as its
// number, line and message. `app` is Global so StopLog later stops the same object. ErrorOf makes
// one failing call on a fresh object, chosen by keyword, and returns "number|message", or "0" when
// nothing failed.
const char* const kBasic = R"(
Global app As Object

Function StartLog(address As String, readings As Long) As String
  On Error GoTo failed
  app = createUnoService("Meterlog.Application")
  app.SetApp(ThisComponent)
  app.SetSheet(ThisComponent.Sheets.getByName("Data"))
  If app.FindRsrc2(address) <> "" Then
    StartLog = "not opened"
    Exit Function
  End If
  app.GetIDN(0)
  app.m_wkSesn = app.m_IDNSesn
  app.SetBegin(1)
  app.SetTerimnatingUpon(1)
  app.SetNumberOfReading(readings)
  app.AddChart(3, True)
  app.StartTimer(100)
  StartLog = CStr(app.m_DevCount)
  Exit Function
failed:
  StartLog = "error " & Err & " in line " & Erl & ": " & Error$
End Function

Function StopLog() As Long
  app.StopTimer()
  StopLog = 0
End Function

Function ErrorOf(what As String) As String
  Dim probe As Object
  probe = createUnoService("Meterlog.Application")
  On Error GoTo failed
  If what = "subscript" Then probe.GetIDN(300)
  If what = "type" Then probe.SetLanguage("not a number")
  If what = "count" Then probe.SetBegin(1, 2)
  If what = "noapp" Then probe.SetSheet("Data")
  ErrorOf = "0"
  Exit Function
failed:
  ErrorOf = Err & "|" & Error$
End Function
)";

// The same run from Python. An error reaches Python as the inner InvocationTargetException; its
// text carries the library's number ("Error 9: ...").
const char* const kPython = R"(import re
import uno
from com.sun.star.reflection import InvocationTargetException

app = None


def start_log(doc, address, readings):
    global app
    ctx = uno.getComponentContext()
    app = ctx.ServiceManager.createInstanceWithContext("Meterlog.Application", ctx)
    app.SetApp(doc)
    app.SetSheet(doc.Sheets.getByName("Data"))
    if app.FindRsrc2(address) != "":
        return "not opened"
    app.GetIDN(0)
    app.m_wkSesn = app.m_IDNSesn
    app.SetBegin(1)
    app.SetTerimnatingUpon(1)
    app.SetNumberOfReading(readings)
    app.AddChart(3, True)
    app.StartTimer(100)
    return str(app.m_DevCount)


def error_of(what):
    ctx = uno.getComponentContext()
    probe = ctx.ServiceManager.createInstanceWithContext("Meterlog.Application", ctx)
    try:
        if what == "subscript":
            probe.GetIDN(300)
        elif what == "type":
            probe.SetLanguage("not a number")
        elif what == "count":
            probe.SetBegin(1, 2)
        elif what == "noapp":
            probe.SetSheet("Data")
    except InvocationTargetException as e:
        number = re.match(r"Error (\d+): ", e.Message)
        return number.group(1) if number else "no number in: " + e.Message
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)
    return "0"
)";

// One office per test: a fresh profile in a temporary folder with the extension installed into it
// and the Python macro in its user scripts. An office is started on a pipe named after the tag and
// the process id, and a new Calc document is opened whose first sheet is renamed "Data", the name
// the macros look up.
struct OfficeWithExtension {
  OfficeWithExtension(const std::string& tag) : folder("oc-" + tag) {
    profile = folder.path + "/profile";
    std::string output;
    testing::prepareProfile(profile, "oc-prepare-" + tag + "-" + std::to_string(getpid()));
    // The status and output are kept rather than asserted, so each test asserts them itself and
    // shows unopkg's output on failure.
    installStatus = testing::runUnopkg({"add", "-f", "--suppress-license", MODEL6284_OXT_FILE},
                                       profile, output);
    installOutput = output;
    testing::runUnopkg({"list"}, profile, listOutput);
    std::filesystem::create_directories(profile + "/user/Scripts/python");
    // Written before the office starts, into the folder the "user" script location reads.
    std::ofstream(profile + "/user/Scripts/python/oc_test.py") << kPython;
    StartOptions options;
    options.pipeName = "oc-" + tag + "-" + std::to_string(getpid());
    options.profileFolder = profile;
    options.outputFile = folder.path + "/office.log";
    session = OfficeSession::start(options);
    doc = testing::newDocument(*session, "scalc");
    auto sheets =
        uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW)->getSheets();
    uno::Reference<container::XNamed>(
        uno::Reference<container::XIndexAccess>(sheets, uno::UNO_QUERY_THROW)->getByIndex(0),
        uno::UNO_QUERY_THROW)
        ->setName("Data");
    // `data` is the renamed sheet, which every later cell check reads.
    data.set(sheets->getByName("Data"), uno::UNO_QUERY_THROW);
    // Both charts; the strip window (30 points) is wider than the run.
    data->getCellRangeByName("G8")->getCellByPosition(0, 0)->setValue(30);
    data->getCellRangeByName("G14")->getCellByPosition(0, 0)->setValue(8);
  }
  // A test that closed the document itself clears `doc`, so nothing is closed twice; errors from
  // an office already gone are swallowed.
  ~OfficeWithExtension() {
    try {
      if (doc.is()) testing::closeDocument(doc);
    } catch (const uno::Exception&) {
    }
  }

  void addBasic() {
    uno::Reference<script::XLibraryContainer> libraries(
        uno::Reference<beans::XPropertySet>(doc, uno::UNO_QUERY_THROW)
            ->getPropertyValue("BasicLibraries"),
        uno::UNO_QUERY_THROW);
    // Reuses the OcTest library when it already exists.
    if (!libraries->hasByName("OcTest")) libraries->createLibrary("OcTest");
    uno::Reference<container::XNameContainer> library(libraries->getByName("OcTest"),
                                                      uno::UNO_QUERY_THROW);
    library->insertByName("Module1", uno::Any(rtl::OUString::createFromAscii(kBasic)));
  }
  // Runs a function of the document's Module1 through the document's own script provider.
  uno::Any basic(const char* function, const uno::Sequence<uno::Any>& args) {
    auto provider =
        uno::Reference<script::provider::XScriptProviderSupplier>(doc, uno::UNO_QUERY_THROW)
            ->getScriptProvider();
    auto script = provider->getScript("vnd.sun.star.script:OcTest.Module1." +
                                      rtl::OUString::createFromAscii(function) +
                                      "?language=Basic&location=document");
    return invoke(script, args);
  }
  uno::Any python(const char* function, const uno::Sequence<uno::Any>& args) {
    // Python scripts are reached through a provider for the "user" location, since the file lives
    // in the profile, not in the document.
    auto provider = script::provider::theMasterScriptProviderFactory::get(session->context())
                        ->createScriptProvider(uno::Any(rtl::OUString("user")));
    auto script = provider->getScript("vnd.sun.star.script:oc_test.py$" +
                                      rtl::OUString::createFromAscii(function) +
                                      "?language=Python&location=user");
    return invoke(script, args);
  }
  // A failing macro is a test failure with the office's message.
  static uno::Any invoke(const uno::Reference<script::provider::XScript>& script,
                         const uno::Sequence<uno::Any>& args) {
    uno::Sequence<sal_Int16> outIndex;
    uno::Sequence<uno::Any> out;
    try {
      return script->invoke(args, outIndex, out);
    } catch (const uno::Exception& e) {
      // The test goes on with an empty Any, which leaves the caller's extracted value at its
      // default.
      ADD_FAILURE() << "macro failed: " << toUtf8(e.Message);
      return {};
    }
  }

  bool hasReading(int row) const {
    // Rows are 1-based sheet rows and the reading is in column B: row 21 is cell (1, 20).
    return data->getCellByPosition(1, row - 1)->getType() != table::CellContentType_EMPTY;
  }
  // Waits (bounded) until `row` holds a reading.
  bool waitForRow(int row, int seconds) const {
    // Polls every 100 ms, seconds * 10 times, so 30 seconds is at most 300 polls; after a timeout
    // the final check gives the result.
    for (int i = 0; i < seconds * 10 && !hasReading(row); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return hasReading(row);
  }
  // The whole office log, read fresh on each call.
  std::string officeOutput() const {
    std::ifstream in(folder.path + "/office.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::TempFolder folder;
  std::string profile, installOutput, listOutput;
  int installStatus = -1;
  std::shared_ptr<OfficeSession> session;
  uno::Reference<lang::XComponent> doc;
  uno::Reference<sheet::XSpreadsheet> data;
};

// Returns an empty string when the test can run, else the first missing prerequisite in this
// order.
std::string skipReason() {
  if (!testing::officeInstalled()) return "no LibreOffice installed";
  if (access((std::string(kOfficeProgramFolder) + "/unopkg").c_str(), X_OK) != 0)
    return "no unopkg in the office";
  if (access(MODEL6284_OXT_FILE, R_OK) != 0) return "the extension was not built";
  return {};
}

uno::Sequence<uno::Any> args(std::initializer_list<uno::Any> values) {
  // Copies the values in order: args({a, b}) is the two-element sequence {a, b}.
  uno::Sequence<uno::Any> out(static_cast<sal_Int32>(values.size()));
  sal_Int32 i = 0;
  for (const auto& v : values) out.getArray()[i++] = v;
  return out;
}

// The 20 readings, their names and the charts, as the live Calc host writes them.
void expectTwentyReadings(const OfficeWithExtension& office) {
  const auto& sheet = office.data;
  // Sheet rows 2 to 21 hold the 20 readings; row 1 is not checked.
  for (int row = 2; row <= 21; ++row) {
    EXPECT_GT(sheet->getCellByPosition(1, row - 1)->getValue(), 1.0) << "row " << row;
    EXPECT_GT(sheet->getCellByPosition(0, row - 1)->getValue(), 40000.0) << "row " << row;
  }
  // Row 22 (index 21) stays empty: no 21st reading was logged.
  EXPECT_EQ(sheet->getCellByPosition(1, 21)->getType(), table::CellContentType_EMPTY);
  uno::Reference<sheet::XNamedRanges> names(
      uno::Reference<beans::XPropertySet>(sheet, uno::UNO_QUERY_THROW)
          ->getPropertyValue("NamedRanges"),
      uno::UNO_QUERY_THROW);
  for (const char* n : {"CtrCount", "CtryAxis", "CtrxHistoAxis", "CtryHisto1Axis"})
    EXPECT_TRUE(names->hasByName(rtl::OUString::createFromAscii(n))) << n;
  auto charts =
      uno::Reference<table::XTableChartsSupplier>(sheet, uno::UNO_QUERY_THROW)->getCharts();
  EXPECT_TRUE(charts->hasByName("Chart 1"));
  EXPECT_TRUE(charts->hasByName("Chart 2"));
  // CtrCount evaluated by the office.
  auto probe = sheet->getCellByPosition(9, 0);
  // Cell J1 (9, 0) gets =CtrCount so the office evaluates the name, which must count all 20
  // readings.
  uno::Reference<table::XCell>(probe)->setFormula("=CtrCount");
  EXPECT_EQ(probe->getValue(), 20.0);
}

class OfficeComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so a skipped test writes no settings.
    if (auto reason = skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    docs.write("[Information]\nLanguage=English(U.S)\n");
  }
  meterlog::testing::SharedDocuments docs{"oc-component"};
};

// The run a macro started: 20 readings, their names and charts, no message.
void expectRunOfTwenty(const OfficeWithExtension& office, const uno::Any& started) {
  rtl::OUString devices;
  started >>= devices;
  // StartLog returns the device count as text, and "1" means the counter was found; the office log
  // is attached to every failure.
  EXPECT_EQ(toUtf8(devices), "1") << office.officeOutput();
  ASSERT_TRUE(office.waitForRow(21, 30)) << office.officeOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a 21st would come now
  expectTwentyReadings(office);
  // The office log must not contain this message text: the run ended without one.
  EXPECT_EQ(office.officeOutput().find("Tevra 6284 Tevra-Link:"), std::string::npos)
      << office.officeOutput();
}

TEST_F(OfficeComponentTest, ABasicMacroLogsTwentyReadings) {
  // Each test uses its own loopback address for the simulated counter.
  meterlog::testing::SimulatedCounter counter("127.0.20.1");
  OfficeWithExtension office("basic");
  ASSERT_EQ(office.installStatus, 0) << office.installOutput;
  // unopkg list must show the installed extension's identifier.
  EXPECT_NE(office.listOutput.find("org.model6284.meterlog"), std::string::npos)
      << office.listOutput;
  office.addBasic();
  expectRunOfTwenty(office, office.basic("StartLog", args({uno::Any(fromUtf8(counter.resource())),
                                                           uno::Any(sal_Int32(20))})));
}

// The office's Python bridge wraps the object on its way into the macro (it used to take the
// office down there) and reports the library's errors with their numbers.
TEST_F(OfficeComponentTest, APythonMacroLogsTwentyReadingsAndSeesTheErrorNumbers) {
  // Same checks as the Basic run, through expectRunOfTwenty, on another address.
  meterlog::testing::SimulatedCounter counter("127.0.24.1");
  OfficeWithExtension office("python");
  ASSERT_EQ(office.installStatus, 0) << office.installOutput;
  // Errors first: the library's state is shared by every object, and before SetApp a sheet
  // cannot be set.
  const struct {
    const char* what;
    int err;
  } cases[] = {{"subscript", 9}, {"type", 13}, {"count", 450}, {"noapp", 13}};
  for (const auto& c : cases) {
    rtl::OUString text;
    office.python("error_of", args({uno::Any(rtl::OUString::createFromAscii(c.what))})) >>= text;
    EXPECT_EQ(toUtf8(text), std::to_string(c.err)) << c.what;
  }
  expectRunOfTwenty(office, office.python("start_log", args({uno::Any(office.doc),
                                                             uno::Any(fromUtf8(counter.resource())),
                                                             uno::Any(sal_Int32(20))})));
}

// Drives the service over UNO from C++ before going through Basic. It checks the version before
// SetApp, a nested error for GetIDN(300), finding the counter, and the four error numbers as
// ErrorOf sees them.
TEST_F(OfficeComponentTest, BasicSeesTheLibraryErrorNumbers) {
  meterlog::testing::SimulatedCounter counter("127.0.20.3");
  OfficeWithExtension office("errors");
  ASSERT_EQ(office.installStatus, 0) << office.installOutput;
  // The service by its name from the office's service manager, called over UNO.
  uno::Reference<script::XInvocation> app(
      office.session->context()->getServiceManager()->createInstanceWithContext(
          "Meterlog.Application", office.session->context()),
      uno::UNO_QUERY);
  ASSERT_TRUE(app.is());
  uno::Sequence<sal_Int16> outIndex;
  uno::Sequence<uno::Any> out;
  sal_Int16 version = 0;
  app->invoke("GetExlVersion", {}, outIndex, out) >>= version;
  EXPECT_EQ(version, 0);  // no SetApp yet
  try {
    // Over UNO the error arrives wrapped twice: the outer InvocationTargetException holds an inner
    // one whose target is the BasicErrorException carrying the library's number.
    app->invoke("GetIDN", args({uno::Any(sal_Int16(300))}), outIndex, out);
    ADD_FAILURE() << "GetIDN(300) passed";
  } catch (const reflection::InvocationTargetException& e) {
    reflection::InvocationTargetException inner;
    script::BasicErrorException error;
    ASSERT_TRUE(e.TargetException >>= inner) << e.TargetException.getValueTypeName();
    ASSERT_TRUE(inner.TargetException >>= error) << inner.TargetException.getValueTypeName();
    EXPECT_EQ(error.ErrorCode, 9);
  }
  // Finding the counter over UNO: the office reaches the simulator.
  rtl::OUString failed;
  // An empty result means the counter was found, after which m_DevCount is 1.
  app->invoke("FindRsrc2", args({uno::Any(fromUtf8(counter.resource()))}), outIndex, out) >>=
      failed;
  EXPECT_EQ(toUtf8(failed), "");
  sal_Int32 devices = 0;
  app->getValue("m_DevCount") >>= devices;
  EXPECT_EQ(devices, 1) << office.officeOutput();
  office.addBasic();
  const struct {
    const char* what;
    sal_Int32 err;
  } cases[] = {{"subscript", 9}, {"type", 13}, {"count", 450}, {"noapp", 13}};
  for (const auto& c : cases) {
    rtl::OUString text;
    office.basic("ErrorOf", args({uno::Any(rtl::OUString::createFromAscii(c.what))})) >>= text;
    const std::string result = toUtf8(text);
    // atoi reads the number before the '|': "9|..." gives 9.
    EXPECT_EQ(std::atoi(result.c_str()), c.err) << c.what << ": " << result;
  }
}

// Starts a long run from Basic, waits for row 6, silences the counter and lets a reading start
// waiting, then stops. The stop must come back quickly, every reading before the silence must
// stay, and the office log must hold exactly one message.
TEST_F(OfficeComponentTest, ASilentCounterNeitherBlocksTheOfficeNorLosesReadings) {
  meterlog::testing::SimulatedCounter counter("127.0.20.2");
  OfficeWithExtension office("silent");
  ASSERT_EQ(office.installStatus, 0) << office.installOutput;
  office.addBasic();
  // A long run of 500 readings, still going when the counter is silenced.
  office.basic("StartLog",
               args({uno::Any(fromUtf8(counter.resource())), uno::Any(sal_Int32(500))}));
  ASSERT_TRUE(office.waitForRow(6, 30)) << office.officeOutput();
  sim::FaultSettings silence;
  silence.kind = sim::FaultKind::Silence;
  counter.simulator->setFault(silence);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a reading now waits
  // kept ends as the last row holding a reading, counting up from row 1: rows 2 to 9 filled gives
  // kept = 9.
  int kept = 1;
  while (office.hasReading(kept + 1)) ++kept;

  const auto start = std::chrono::steady_clock::now();
  office.basic("StopLog", {});
  const auto took = std::chrono::steady_clock::now() - start;
  // Stopping must not wait for the silent counter's reply: the call returns within a second.
  EXPECT_LT(took, std::chrono::seconds(1));

  for (int row = 2; row <= kept; ++row)
    EXPECT_GT(office.data->getCellByPosition(1, row - 1)->getValue(), 1.0) << "row " << row;
  // At least the 6 rows awaited before the fault are kept.
  EXPECT_GE(kept, 6);
  const std::string output = office.officeOutput();
  std::size_t messages = 0;
  // Counts every occurrence of the message text in the log; exactly one is expected.
  for (std::size_t at = 0; (at = output.find("Tevra 6284 Tevra-Link:", at)) != std::string::npos;
       ++at)
    ++messages;
  EXPECT_EQ(messages, 1u) << output;
}

// Closes the document in the middle of a run, then checks that the counter is soon asked nothing
// more and that a new service object still works. It also checks that the office shuts down by
// itself with neither a fatal exception nor a message.
TEST_F(OfficeComponentTest, ClosingTheDocumentAndTheOfficeDuringARunEndsItCleanly) {
  meterlog::testing::SimulatedCounter counter("127.0.20.4");
  // Declared outside the block so they are checked after the office object is gone.
  std::chrono::steady_clock::duration shutdown{};
  std::string output;
  {
    OfficeWithExtension office("closing");
    ASSERT_EQ(office.installStatus, 0) << office.installOutput;
    office.addBasic();
    office.basic("StartLog",
                 args({uno::Any(fromUtf8(counter.resource())), uno::Any(sal_Int32(500))}));
    ASSERT_TRUE(office.waitForRow(4, 30)) << office.officeOutput();
    testing::closeDocument(office.doc);
    // Cleared so the destructor does not close the document again.
    office.doc.clear();
    // Messages the counter has received so far, taken right after the close.
    const auto readsAfterClose = counter.messages().size();
    // The wait lets the stop's own commands reach the counter before the count is taken again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The run ended: the counter is asked nothing more after the stop's own commands.
    const auto settled = counter.messages().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // No new message in the second 600 ms: the run has really ended.
    EXPECT_EQ(counter.messages().size(), settled);
    // Fewer than 20 further messages between the close and the settled count.
    EXPECT_LT(settled - readsAfterClose, 20u);
    // The office still answers, and a new object works.
    uno::Reference<script::XInvocation> app(
        office.session->context()->getServiceManager()->createInstanceWithContext(
            "Meterlog.Application", office.session->context()),
        uno::UNO_QUERY);
    ASSERT_TRUE(app.is());
    uno::Sequence<sal_Int16> outIndex;
    uno::Sequence<uno::Any> out;
    sal_Int16 version = -1;
    app->invoke("GetExlVersion", {}, outIndex, out) >>= version;
    // A new object answers, so the office and the component still work after the close.
    EXPECT_GE(version, 0);
    app.clear();
    // The office ends by itself when asked (the session would kill it after 10 s).
    const auto start = std::chrono::steady_clock::now();
    // The time from asking to the office's end is kept for the check after the block.
    office.session.reset();
    shutdown = std::chrono::steady_clock::now() - start;
    output = office.officeOutput();
  }
  EXPECT_LT(shutdown, std::chrono::seconds(9));
  EXPECT_EQ(output.find("Fatal exception"), std::string::npos) << output;
  // Closing is the user's choice, not a failure of the run: no message.
  EXPECT_EQ(output.find("Tevra 6284 Tevra-Link:"), std::string::npos) << output;
}

}  // namespace
}  // namespace office::extension
