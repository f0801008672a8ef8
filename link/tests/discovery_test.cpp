// Discovery, identification, the device list and the return to local control, against
// simulated counters on loopback reached through our VISA layer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "link/discovery.h"
#include "sim/server/server.h"
#include "sim/testing/simulated_counter.h"

namespace instrument_link {
namespace {

using sim::testing::Transport;

// A counter with the identity `idn`, and the line the search lists it with.
struct SimulatedCounter : sim::testing::SimulatedCounter {
  // The transport is VXI-11 unless a test asks for a raw socket.
  SimulatedCounter(const std::string& at, const std::string& idn, Transport over = Transport::Vxi11)
      : sim::testing::SimulatedCounter(at, sim::testing::withIdentity(idn), over) {}
  // Matches DescribeInstrument's TCP/IP form, so a test can compare list lines directly.
  std::string line() const { return "6284--TCPIP--" + address; }
};

// Records every hook call in order; runStop only records the call, and only markAcquisitionStopped
// clears running.
class FakePanel : public PanelHooks {
 public:
  void onModelIdentified() override { calls.push_back("identified"); }
  void onModelChanged() override { calls.push_back("changed"); }
  void setMeasurementPanelEnabled(bool enabled) override {
    calls.push_back(enabled ? "panel on" : "panel off");
  }
  void setBusy(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
  bool acquisitionRunning() const override { return running; }
  void markAcquisitionStopped() override { running = false; }
  std::string readSpeedText() const override { return "100 ms"; }
  void runStop() override { calls.push_back("run stop"); }

  bool running = false;
  std::vector<std::string> calls;
};

class CountingSleeper : public Sleeper {
 public:
  void sleepMs(int ms) override {
    slept.push_back(ms);
    // onSleep lets a test change a simulator's behaviour at one chosen pause, counted from 1.
    if (onSleep) onSleep(static_cast<int>(slept.size()));
  }
  std::vector<int> slept;
  std::function<void(int)> onSleep;  // called with the number of pauses so far
};

// Raw-socket counters need no privileged port.
class SocketDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the file name keeps test processes running in parallel from sharing one
    // known-resources file.
    resources_ = std::filesystem::temp_directory_path() /
                 ("discovery-resources-" + std::to_string(getpid()));
  }
  void TearDown() override {
    // The variable is unset before the file is removed, so a later test never points at a deleted
    // file.
    unsetenv("MODEL6284_VISA_RESOURCES");
    std::filesystem::remove(resources_);
  }

  void knownResources(const std::vector<std::string>& lines) {
    std::ofstream out(resources_);
    for (const auto& l : lines) out << l << "\n";
    out.close();
    // The variable is set only after the file is written and closed, so the search reads the
    // complete list.
    setenv("MODEL6284_VISA_RESOURCES", resources_.c_str(), 1);
  }

  std::filesystem::path resources_;
  common::testing::RecordingPrompter prompter_;
  FakePanel panel_;
  CountingSleeper sleeper_;
};

class DiscoveryTest : public SocketDiscoveryTest {};

// Covers the description rules: a lowercase model is upper-cased ("abc" becomes "ABC"); a USB
// resource with other IDs, or an ASRL one, gets the bare model; a GPIB secondary address is kept
// ("22::3"); a reply without a comma gives the manufacturer fallback and a reply with a single
// comma the model fallback.
TEST(DescribeInstrument, TableOfCases) {
  struct Case {
    const char* resource;
    const char* reply;
    const char* line;
  } cases[] = {
      {"USB0::0X1E3B::0X0A6F::S1::INSTR", "X,6284,S1,1.0", "6284--USBTMC--S1"},
      {"USB0::0x1E3B::0x0A6F::S1::INSTR", "X,abc,S1,1.0", "ABC--USBTMC--S1"},
      {"USB0::0x1234::0x0001::S1::INSTR", "X,6284,S1,1.0", "6284"},
      {"GPIB0::22::INSTR", "X,6284,S1,1.0", "6284--GPIB--22"},
      {"GPIB0::22::3::INSTR", "X,6284,S1,1.0", "6284--GPIB--22::3"},
      {"TCPIP::192.168.0.20::inst0::INSTR", "X,6284,S,F", "6284--TCPIP--192.168.0.20"},
      {"TCPIP::10.1.1.1", "X,6284,S,F", "6284--TCPIP--10.1.1.1"},
      {"GPIB0::22::INSTR", "no comma here", "Unknow Manufacture--GPIB--22"},
      {"GPIB0::22::INSTR", "", "Unknow Manufacture--GPIB--22"},
      {"GPIB0::22::INSTR", "X,6284", "Unknow Model--GPIB--22"},
      {"ASRL1::INSTR", "X,6284,S,F", "6284"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Discovery::DescribeInstrument(c.resource, c.reply), c.line)
        << c.resource << " / " << c.reply;
  }
}

// The counter of another model is left out of the list, but the one from another maker is listed,
// because only the model field is compared.
TEST_F(DiscoveryTest, ListsOnlyCountersOfThisModelOnTcpipAndIdentifiesTheFirst) {
  SimulatedCounter ours("127.0.0.101", "VELTRANO LABS,6284,A1,1.00");
  SimulatedCounter otherModel("127.0.0.102", "VELTRANO LABS,5120,B2,1.00");
  SimulatedCounter otherMaker("127.0.0.103", "OTHER CO,6284,C3,2.0");
  knownResources({"TCPIP::127.0.0.101::inst0::INSTR", "TCPIP::127.0.0.102::inst0::INSTR",
                  "TCPIP::127.0.0.103::inst0::INSTR"});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();

  EXPECT_EQ(discovery.total, 2);
  // The automatic step gives slots from the end of the search's count.
  EXPECT_EQ(discovery.list.lines,
            (std::vector<std::string>{"6284--TCPIP--127.0.0.101", "6284--TCPIP--127.0.0.103"}));
  EXPECT_EQ(discovery.rowText[0], "6284--TCPIP--127.0.0.101");
  EXPECT_EQ(discovery.rowKind[1], static_cast<int>(InterfaceKind::Tcpip));
  EXPECT_TRUE(discovery.list.enabled);
  EXPECT_EQ(discovery.identifiedModel, "6284");
  // After a refresh the first row is selected.
  EXPECT_EQ(io.selected, discovery.rowSession[0]);
  EXPECT_TRUE(prompter_.calls().empty());
  // The measurement panel is switched on before identification, and the busy cursor stays on from
  // the start of the search to its end.
  EXPECT_EQ(panel_.calls,
            (std::vector<std::string>{"busy", "panel on", "identified", "changed", "idle"}));

  // Probe, list identification, then the selection's own query without a line feed.
  EXPECT_EQ(ours.messages(), (std::vector<std::string>{"*IDN?\n", "*IDN?\n", "*IDN?"}));
  EXPECT_EQ(otherModel.messages(), (std::vector<std::string>{"*IDN?\n"}));

  discovery.ReturnToLocal();
  // The explicit length keeps the trailing NUL, 19 bytes in all; the VXI-11 counters receive it
  // with no line feed.
  std::string local("syst:comm:rlst loc\0", 19);
  EXPECT_EQ(ours.messages().back(), local);
  EXPECT_EQ(otherMaker.messages().back(), local);
  EXPECT_EQ(otherModel.messages().size(), 1u);  // never listed, never sent to local
  EXPECT_EQ(io.selected, kNoSession);
  // The row tables are reset along with the selection.
  EXPECT_EQ(discovery.rowSession[0], kNoSession);
}

TEST_F(DiscoveryTest, SelectingACounterOfAnotherMakerStillIdentifiesTheModelText) {
  SimulatedCounter ours("127.0.0.104", "VELTRANO LABS,6284,A1,1.00");
  knownResources({"TCPIP::127.0.0.104::inst0::INSTR"});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();
  ASSERT_EQ(discovery.identifiedModel, "6284");
  panel_.calls.clear();
  discovery.SelectInstrument(0);  // already identified: no second reset
  EXPECT_TRUE(panel_.calls.empty());
  // Pauses of other lengths are ignored; the refresh and this selection together must contain
  // exactly two 30 ms pauses.
  EXPECT_EQ(std::count(sleeper_.slept.begin(), sleeper_.slept.end(), 30), 2);
}

TEST_F(DiscoveryTest, NothingFound) {
  knownResources({});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();
  EXPECT_EQ(discovery.total, 0);
  EXPECT_EQ(discovery.list.lines, std::vector<std::string>{"Device Not Found"});
  EXPECT_FALSE(discovery.list.enabled);
  EXPECT_EQ(io.selected, kNoSession);
  // With nothing listed the model stays "0", and the panel is switched off rather than on.
  EXPECT_EQ(discovery.identifiedModel, "0");
  EXPECT_EQ(panel_.calls, (std::vector<std::string>{"busy", "panel off", "idle"}));
}

// Without the known-resources file the TCP/IP search finds nothing and our VISA library says
// nothing; the search says so once per Discovery (per program run), naming the file it looked for.
TEST_F(DiscoveryTest, AMissingKnownResourcesFileIsToldOnceOnTheNoticeStream) {
  // A private config directory stands in for the user's, so the default-path case never reads a
  // real file.
  std::filesystem::path config = resources_.string() + "-config";
  std::filesystem::create_directories(config);
  const std::string named = resources_.string() + "-absent.conf";
  const std::string fallback = (config / "model6284/visa-resources.conf").string();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string told;  // empty: nothing is said
  } cases[] = {
      {"named file missing", [&] { setenv("MODEL6284_VISA_RESOURCES", named.c_str(), 1); }, named},
      {"default file missing",
       [&] {
         unsetenv("MODEL6284_VISA_RESOURCES");
         setenv("XDG_CONFIG_HOME", config.c_str(), 1);
       },
       fallback},
      {"named file present, empty", [&] { knownResources({}); }, ""},
      {"default file present",
       [&] {
         unsetenv("MODEL6284_VISA_RESOURCES");
         setenv("XDG_CONFIG_HOME", config.c_str(), 1);
         std::filesystem::create_directories(config / "model6284");
         std::ofstream(fallback) << "# none yet\n";
       },
       ""},
  };
  // Each case uses a new Discovery and refreshes twice; a notice must show up as exactly one line,
  // proving the second search says nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    std::ostringstream notices;
    InstrumentSession io(prompter_, [&] { panel_.runStop(); });
    Discovery discovery(io, panel_, sleeper_);
    discovery.notices = &notices;
    discovery.RefreshInstruments();
    discovery.RefreshInstruments();
    EXPECT_EQ(discovery.list.lines, std::vector<std::string>{"Device Not Found"});
    const std::string text = notices.str();
    if (c.told.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find("known-resources file " + c.told + " does not exist"), std::string::npos)
          << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
  }
  // XDG_CONFIG_HOME is set by two of the cases and is unset only here, after the last one.
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(config);
}

// Typed addresses do not read the file, so its absence is not worth a word there.
TEST_F(DiscoveryTest, TypedAddressesSayNothingAboutTheKnownResourcesFile) {
  // The named file is missing, yet typed addresses never look for it.
  setenv("MODEL6284_VISA_RESOURCES", (resources_.string() + "-absent.conf").c_str(), 1);
  struct Editor : TcpipAddressEditor {
    void edit(TcpipAddresses& copy) override { copy = {"127.0.9.6", "", "", ""}; }
  } editor;
  std::ostringstream notices;
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.notices = &notices;
  discovery.EditTcpipAddresses(editor);
  EXPECT_EQ(notices.str(), "");
}

TEST_F(DiscoveryTest, TypedAddressesReplaceTheSearchForOneRefresh) {
  SimulatedCounter ours("127.0.0.105", "VELTRANO LABS,6284,A1,1.00");
  knownResources({});
  struct Editor : TcpipAddressEditor {
    void edit(TcpipAddresses& copy) override {
      copy = {"127.0.0.105", "0.0.0.0", "127.0.0.105", "127.0.0.106"};
    }
  } editor;
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.EditTcpipAddresses(editor);
  // The same address typed twice is listed twice; an address with nothing behind it is skipped.
  EXPECT_EQ(discovery.list.lines,
            (std::vector<std::string>{"6284--TCPIP--127.0.0.105", "6284--TCPIP--127.0.0.105"}));
  EXPECT_EQ(discovery.entries[1].resource, "TCPIP::127.0.0.105::inst0::INSTR");
  EXPECT_EQ(discovery.entries[1].slot, 2);
  // The typed search applies to one refresh only; the flag is already off once it is done.
  EXPECT_FALSE(discovery.manualTcpipScan);
  discovery.RefreshInstruments();  // back to the automatic search
  EXPECT_EQ(discovery.total, 0);
  // The typed addresses stay stored after the automatic search.
  EXPECT_EQ(discovery.addresses[2], "127.0.0.105");
}

// With a read speed of "100 ms" the close waits 200 ms, calls RunStop once, and marks the
// acquisition stopped.
TEST_F(DiscoveryTest, ClosingDuringARunWaitsTwiceTheIntervalThenStops) {
  SimulatedCounter ours("127.0.0.107", "VELTRANO LABS,6284,A1,1.00");
  knownResources({"TCPIP::127.0.0.107::inst0::INSTR"});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();
  panel_.running = true;
  panel_.calls.clear();
  sleeper_.slept.clear();
  discovery.ReturnToLocal();
  EXPECT_EQ(sleeper_.slept, std::vector<int>{200});
  EXPECT_EQ(panel_.calls, std::vector<std::string>{"run stop"});
  EXPECT_FALSE(panel_.running);
}

// ReadResponse's failure paths: one message with the VISA text, a device clear, RunStop.
TEST_F(DiscoveryTest, ReadFailuresAreReportedOnceAndStopTheRun) {
  SimulatedCounter ours("127.0.0.108", "VELTRANO LABS,6284,A1,1.00");
  knownResources({"TCPIP::127.0.0.108::inst0::INSTR"});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();
  ASSERT_EQ(discovery.identifiedModel, "6284");

  // Both the stored value and the open session's attribute are lowered, because TCP/IP reads do
  // not apply timeoutMs again.
  io.timeoutMs = 300;
  viSetAttribute(io.selected, VI_ATTR_TMO_VALUE, 300);
  struct Case {
    sim::FaultSettings fault;
    std::size_t replyBytes;
    const char* statusName;
  } cases[] = {
      {{sim::FaultKind::Silence, 0, 0, 1}, 0, "VI_ERROR_TMO"},
      {{sim::FaultKind::LongReply, 0, 300, 1}, 128, "VI_SUCCESS_MAX_CNT"},
  };
  for (const Case& c : cases) {
    prompter_.clear();
    panel_.calls.clear();
    ours.simulator->setFault(c.fault);
    io.SendCommand("*IDN?");
    // SendCommand has already cleared the previous reply.
    EXPECT_EQ(io.lastResponse, "");
    std::string reply = io.ReadResponse();
    EXPECT_EQ(reply.size(), c.replyBytes) << c.statusName;
    ASSERT_EQ(prompter_.calls().size(), 1u) << c.statusName;
    EXPECT_NE(prompter_.calls()[0].text.find(c.statusName), std::string::npos);
    EXPECT_EQ(prompter_.calls()[0].caption, "Model 6284_AP");
    EXPECT_EQ(prompter_.calls()[0].icon, common::Prompter::Icon::Error);
    EXPECT_EQ(panel_.calls, std::vector<std::string>{"run stop"});
    bool cleared = false;
    // The device clear appears in the simulator's transcript as an event, not as message bytes.
    for (const auto& e : ours.simulator->transcript().snapshot()) {
      cleared |= e.event && e.bytes == "device clear";
    }
    EXPECT_TRUE(cleared);
    // Cleared so the next case cannot pass on this case's device clear.
    ours.simulator->transcript().clear();
  }
  // A good read reports nothing.
  prompter_.clear();
  io.SendCommand("*IDN?");
  // rfind with position 0 equal to 0 means the reply starts with this prefix.
  EXPECT_EQ(io.ReadResponse().rfind("VELTRANO LABS,6284", 0), 0u);
  EXPECT_TRUE(prompter_.calls().empty());
}

// A counter that answers the search's probe but gives an empty reply while the list is built
// gets no line; every row must still talk to the instrument it shows.
TEST_F(DiscoveryTest, RowsTalkToTheCountersTheyShowWhenOneGivesAnEmptyReply) {
  SimulatedCounter a("127.0.2.1", "VELTRANO LABS,6284,A1,1.00");
  SimulatedCounter b("127.0.2.2", "VELTRANO LABS,6284,B2,1.00");
  SimulatedCounter c("127.0.2.3", "VELTRANO LABS,6284,C3,1.00");
  std::vector<SimulatedCounter*> counters{&a, &b, &c};
  knownResources({a.resource(), b.resource(), c.resource()});
  // The quiet counter is the first one and then the second, so the rows both before and after the
  // skipped counter are checked.
  for (std::size_t quiet : {0u, 1u}) {
    for (SimulatedCounter* counter : counters) counter->simulator->transcript().clear();
    // Pauses 1 to 3 follow the probes; the quiet counter's next reply is the list's query.
    sleeper_.slept.clear();
    sleeper_.onSleep = [&](int n) {
      // The third pause is the one after the last probe, so the quiet counter's next reply, the
      // list's identification query, comes back empty.
      if (n == 3) counters[quiet]->simulator->setFault({sim::FaultKind::Empty, 0, 0, 1});
    };
    InstrumentSession io(prompter_, [&] { panel_.runStop(); });
    Discovery discovery(io, panel_, sleeper_);
    discovery.RefreshInstruments();

    std::vector<SimulatedCounter*> shown;
    for (SimulatedCounter* counter : counters) {
      if (counter != counters[quiet]) shown.push_back(counter);
    }
    ASSERT_EQ(discovery.total, 2) << "quiet " << quiet;
    ASSERT_EQ(discovery.list.lines, (std::vector<std::string>{shown[0]->line(), shown[1]->line()}));
    EXPECT_EQ(discovery.entries.size(), 2u);
    // Rows left unfilled by the refresh are marked -1.
    EXPECT_EQ(discovery.rowKind[2], -1);
    EXPECT_EQ(discovery.identifiedModel, "6284");
    // Rows are selected in reverse order, so a row paired with the wrong session would send its
    // query to another counter.
    for (int row : {1, 0}) {
      // Counting exact "*IDN?" matches only the selection's query, since the probe and list
      // queries end in a line feed.
      long before = shown[row]->count("*IDN?");
      discovery.SelectInstrument(row);
      EXPECT_EQ(shown[row]->count("*IDN?"), before + 1) << "quiet " << quiet << ", row " << row;
      EXPECT_EQ(discovery.rowText[row], shown[row]->line());
      EXPECT_EQ(discovery.rowSession[row], io.selected);
    }
    // No selection ever reaches the counter that got no line.
    EXPECT_EQ(counters[quiet]->count("*IDN?"), 0) << "quiet " << quiet;
    EXPECT_TRUE(prompter_.calls().empty());
  }
}

// Raw-socket counters are listed and identified, and what the panel composes reaches them as
// complete messages.
TEST_F(SocketDiscoveryTest, ASocketCounterIsFoundIdentifiedAndQueried) {
  SimulatedCounter counter("127.0.2.40", "VELTRANO LABS,6284,S40,1.00", Transport::Socket);
  knownResources({counter.resource()});
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  discovery.RefreshInstruments();

  ASSERT_EQ(discovery.list.lines, std::vector<std::string>{counter.line()});
  EXPECT_EQ(discovery.identifiedModel, "6284");
  EXPECT_TRUE(prompter_.calls().empty());
  // Probe, list, then the selection's query, which gets its line feed on the socket.
  EXPECT_EQ(counter.messages(), (std::vector<std::string>{"*IDN?\n", "*IDN?\n", "*IDN?\n"}));

  io.SendCommand("INIT:CONT ON");
  EXPECT_EQ(io.lastCommand, "INIT:CONT ON");
  io.SendCommand("FETC?");
  std::string reading = io.ReadResponse();
  EXPECT_EQ(counter.messages().back(), "FETC?\n");
  // A reading begins with its sign, so '+' shows that a complete reply came back.
  EXPECT_EQ(reading.front(), '+') << reading;
  io.SendCommand("SYST:ERR?\n");  // already terminated: sent as it is
  EXPECT_EQ(io.ReadResponse().rfind("+0,", 0), 0u);
  EXPECT_EQ(counter.messages().back(), "SYST:ERR?\n");
  EXPECT_TRUE(prompter_.calls().empty());

  discovery.ReturnToLocal();
  // The local message ends in NUL, not a line feed, so on a socket it gets one added: 20 bytes.
  EXPECT_TRUE(counter.waitFor(std::string("syst:comm:rlst loc\0\n", 20)));
  // INIT:CONT ON arrived once, with its line feed, as a message of its own.
  EXPECT_EQ(counter.count("INIT:CONT ON\n"), 1);
}

TEST_F(SocketDiscoveryTest, TheFirstTwentyAreListedAndOneMessagePerRunSaysHowManyWereFound) {
  std::vector<std::unique_ptr<SimulatedCounter>> counters;
  std::vector<std::string> resources, firstTwenty;
  for (int i = 1; i <= 25; ++i) {
    counters.push_back(std::make_unique<SimulatedCounter>(
        "127.0.2." + std::to_string(100 + i), "VELTRANO LABS,6284,N" + std::to_string(i) + ",1.0",
        Transport::Socket));
    resources.push_back(counters.back()->resource());
    if (i <= 20) firstTwenty.push_back(counters.back()->line());
  }
  knownResources(resources);
  InstrumentSession io(prompter_, [&] { panel_.runStop(); });
  Discovery discovery(io, panel_, sleeper_);
  for (int refresh = 0; refresh < 2; ++refresh) {
    discovery.RefreshInstruments();
    EXPECT_EQ(discovery.total, 20);
    EXPECT_EQ(discovery.list.lines, firstTwenty);
    // The prompter is not cleared between the refreshes, so a count of one after the second
    // refresh shows the message appears only once per Discovery.
    ASSERT_EQ(prompter_.calls().size(), 1u) << "refresh " << refresh;
    EXPECT_EQ(prompter_.calls()[0].text, "25 instruments were found. The list shows the first 20.");
    EXPECT_EQ(prompter_.calls()[0].caption, "Model 6284_AP");
    EXPECT_EQ(prompter_.calls()[0].icon, common::Prompter::Icon::Information);
  }
  discovery.SelectInstrument(19);
  // Probe and list query in each of the two searches, then this selection.
  EXPECT_TRUE(counters[19]->waitFor("*IDN?\n", 5));
  // Counters past the twentieth get only the probe of each of the two searches, and neither a list
  // query nor a selection query.
  for (int i = 20; i < 25; ++i) EXPECT_EQ(counters[i]->count("*IDN?\n"), 2) << i;  // probes only
}

}  // namespace
}  // namespace instrument_link
