// Readings per second into a live Calc sheet through the office extension (the library on the
// component's logging thread, every spreadsheet call hopped to the office's main thread), against
// the baseline of the same library driving the same kind of sheet from another process over the
// UNO bridge (the live Calc host used from outside, as meterlog_calc_host_test does). Also the
// mean cost of one main-thread hop, as the component measures it.
//
//   office_component_bench [READINGS]     (default 300; needs soffice, unopkg and the package)
#include <chrono>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/script/XInvocation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "common/testing/recording_prompter.h"
#include "launcher/libreoffice/calc_host.h"
#include "launcher/libreoffice/tests/office_fixture.h"
#include "meterlog/application.h"
#include "sim_support.h"
#include "test_support.h"

using namespace com::sun::star;
using Clock = std::chrono::steady_clock;

namespace {

uno::Reference<sheet::XSpreadsheet> dataSheet(const uno::Reference<lang::XComponent>& doc) {
  auto sheets = uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW)->getSheets();
  uno::Reference<container::XNamed>(
      uno::Reference<container::XIndexAccess>(sheets, uno::UNO_QUERY_THROW)->getByIndex(0),
      uno::UNO_QUERY_THROW)
      ->setName("Data");
  return uno::Reference<sheet::XSpreadsheet>(sheets->getByName("Data"), uno::UNO_QUERY_THROW);
}

uno::Any call(const uno::Reference<script::XInvocation>& app, const char* name,
              std::initializer_list<uno::Any> values = {}) {
  uno::Sequence<uno::Any> args(static_cast<sal_Int32>(values.size()));
  sal_Int32 i = 0;
  for (const auto& v : values) args.getArray()[i++] = v;
  uno::Sequence<sal_Int16> outIndex;
  uno::Sequence<uno::Any> out;
  return app->invoke(rtl::OUString::createFromAscii(name), args, outIndex, out);
}

// The component: a run of `readings` at the smallest interval, timed from StartTimer until the
// last row holds a reading.
double componentRate(office::OfficeSession& session, const std::string& resource, int readings) {
  auto doc = office::testing::newDocument(session, "scalc");
  auto sheet = dataSheet(doc);
  uno::Reference<script::XInvocation> app(
      session.context()->getServiceManager()->createInstanceWithContext("Meterlog.Application",
                                                                        session.context()),
      uno::UNO_QUERY_THROW);
  call(app, "SetApp", {uno::Any(doc)});
  call(app, "SetSheet", {uno::Any(rtl::OUString("Data"))});
  call(app, "FindRsrc2", {uno::Any(office::fromUtf8(resource))});
  call(app, "GetIDN", {uno::Any(sal_Int16(0))});
  app->setValue("m_wkSesn", app->getValue("m_IDNSesn"));
  call(app, "SetBegin", {uno::Any(sal_Int32(1))});
  call(app, "SetTerimnatingUpon", {uno::Any(sal_Int32(1))});
  call(app, "SetNumberOfReading", {uno::Any(sal_Int32(readings))});
  call(app, "AddChart", {uno::Any(sal_Int16(1)), uno::Any(true)});
  const auto start = Clock::now();
  call(app, "StartTimer", {uno::Any(sal_Int32(1))});
  auto last = sheet->getCellByPosition(1, readings);  // row readings + 1
  while (last->getType() == table::CellContentType_EMPTY &&
         Clock::now() - start < std::chrono::minutes(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  app.clear();  // the office prints its hop figures as the object goes
  office::testing::closeDocument(doc);
  return readings / seconds;
}

// The baseline: the library in this process, the live Calc host over the UNO bridge.
double bridgeRate(office::OfficeSession& session, const std::string& resource, int readings) {
  auto doc = office::testing::newDocument(session, "scalc");
  dataSheet(doc);
  double rate = 0;
  {
    office::calc::CalcApplication calc(
        session, uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW));
    calc.addCommandBar(meterlog::kTitle);
    common::testing::RecordingPrompter prompter;
    meterlog::LoopTicker ticker;
    meterlog::Application app(meterlog::Platform{&prompter, &ticker, nullptr, {}});
    meterlog::host::Application* a = &calc;
    app.SetApp(a);
    meterlog::host::Worksheet* w = &calc.workbook().worksheet("Data");
    app.SetSheet(w);
    app.FindRsrc2(resource);
    app.GetIDN(0);
    app.put_m_wkSesn(app.get_m_IDNSesn());
    app.SetBegin(1);
    app.SetTerimnatingUpon(1);
    app.SetNumberOfReading(readings);
    std::int16_t kind = 1;
    bool inSheet = true;
    app.AddChart(kind, inSheet);
    std::int32_t interval = 1;
    const auto start = Clock::now();
    app.StartTimer(interval);
    ticker.runUntil([] { return false; });
    rate = readings / std::chrono::duration<double>(Clock::now() - start).count();
  }
  office::testing::closeDocument(doc);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int readings = argc > 1 ? std::atoi(argv[1]) : 300;
  if (!office::testing::officeInstalled() || access(MODEL6284_OXT_FILE, R_OK) != 0) {
    std::printf("skipped: no office or no built package\n");
    return 0;
  }
  meterlog::testing::SharedDocuments docs("oc-bench");
  docs.write("[Information]\nLanguage=English(U.S)\n");
  meterlog::testing::SimulatedCounter counter("127.0.20.10");
  setenv("MODEL6284_OFFICE_STATS", "1", 1);
  office::testing::TempFolder folder("oc-bench");
  const std::string profile = folder.path + "/profile";
  office::testing::prepareProfile(profile, "oc-bench-prepare-" + std::to_string(getpid()));
  std::string output;
  if (office::testing::runUnopkg({"add", "-f", "--suppress-license", MODEL6284_OXT_FILE}, profile,
                                 output) != 0) {
    std::fprintf(stderr, "unopkg failed: %s\n", output.c_str());
    return 1;
  }
  office::StartOptions options;
  options.pipeName = "oc-bench-" + std::to_string(getpid());
  options.profileFolder = profile;
  options.outputFile = folder.path + "/office.log";
  auto session = office::OfficeSession::start(options);

  const double component = componentRate(*session, counter.resource(), readings);
  const double bridge = bridgeRate(*session, counter.resource(), readings);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::ifstream log(options.outputFile);
  std::string line, hops;
  while (std::getline(log, line))
    if (line.rfind("meterlog-office:", 0) == 0) hops = line;

  std::printf("readings per second into a live sheet (%d readings, strip chart, interval 1 ms)\n",
              readings);
  std::printf("  component in the office (main-thread hops):      %8.1f /s\n", component);
  std::printf("  baseline: library over the UNO bridge (out of process): %8.1f /s\n", bridge);
  std::printf("  ratio component / baseline: %.2f\n", component / bridge);
  std::printf("  %s\n", hops.empty() ? "(no hop figures from the office)" : hops.c_str());
  return 0;
}
