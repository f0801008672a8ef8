// What a client can cost the simulator: threads, memory, half-sent messages, and the control
// socket's file. Every server runs in this process on loopback, so its threads and memory are
// ours to count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/server/control_server.h"
#include "sim/server/hislip_server.h"
#include "sim/server/server.h"
#include "sim/server/socket_util.h"
#include "sim/server/vxi11_server.h"
#include "sim/tests/hislip_client.h"
#include "vxi11.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::hislip::Type;

// Every served *IDN? reply must start with this; the checks use rfind at position 0 as a prefix
// test.
constexpr const char* kIdnPrefix = "VELTRANO LABS,6284,";
// kNoError and kOutOfResources are compared with the error field of VXI-11 responses. kEnd is the
// write flag that ends a message; writes with flags 0 leave the message open.
constexpr long kNoError = 0;
constexpr long kOutOfResources = 9;
constexpr long kEnd = 0x08;
// The idle time-out given to the simulators here; the tests sleep three times it to be sure it has
// passed.
constexpr auto kIdle = 200ms;
// Each RPC call gives up after 10 seconds.
const timeval kCallTimeout{10, 0};

// Polls every 10 ms until `condition` holds (true) or `limit` has passed with it still false
// (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Counts newline-separated lines of a file; a file that cannot be opened gives 0.
std::size_t countLines(const char* path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// Resident memory of this process in KiB.
long residentKb() {
  // A line reads like "VmRSS:   1234 kB". atol skips the spaces after the six-character key and
  // stops at the unit, giving 1234. When no such line is found the result is -1.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// A connection the test closes on scope exit.
struct Socket {
  // Takes ownership of `descriptor`; a negative one is never closed.
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  // Not copyable, so two objects never close the same descriptor.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

std::string bigEndianWord(std::uint32_t value) {
  // Network byte order: 7 becomes the four bytes 00 00 00 07.
  value = htonl(value);
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The next line from a socket client, line feed included.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = 5s) {
  // Reads one byte per call, so nothing after the line feed is taken from the socket. Gives
  // nullopt when the deadline passes, the peer closes or recv fails.
  std::string line;
  auto deadline = Clock::now() + timeout;
  while (line.empty() || line.back() != '\n') {
    if (sim::net::waitReadable(fd, sim::net::millisUntil(deadline)) != 1) return std::nullopt;
    char c = 0;
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    line += c;
  }
  return line;
}

// The core channel through libtirpc at a known port (no portmapper needed).
class Vxi11Client {
 public:
  Vxi11Client(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    int sock = RPC_ANYSOCK;
    // Zero buffer sizes let the library choose its defaults; a null client means the connection
    // failed.
    client_ = clnttcp_create(&address, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, 0);
    if (client_ == nullptr) throw std::runtime_error("cannot reach the VXI-11 core channel");
  }
  ~Vxi11Client() { clnt_destroy(client_); }
  Vxi11Client(const Vxi11Client&) = delete;
  Vxi11Client& operator=(const Vxi11Client&) = delete;

  // The link id, or -1 when the call failed or was refused.
  long createLink(bool lock = false, u_long lockTimeoutMs = 0) {
    // `lock` and `lockTimeoutMs` ask for the device lock as the link is made, as the out-of-memory
    // test does.
    Create_LinkParms params{1, lock, lockTimeoutMs, const_cast<char*>("inst0")};
    Create_LinkResp response{};
    if (!call(create_link, xdr_Create_LinkParms, &params, xdr_Create_LinkResp, &response) ||
        response.error != kNoError) {
      return -1;
    }
    return response.lid;
  }

  // The device error, or -1 when the call itself failed.
  long write(long lid, std::string_view data, long flags = kEnd) {
    // `flags` decides whether the data ends the message; kEnd does, 0 leaves it open.
    Device_WriteParms params{
        lid, 1000, 0, flags, {static_cast<u_int>(data.size()), const_cast<char*>(data.data())}};
    Device_WriteResp response{-1, 0};
    if (!call(device_write, xdr_Device_WriteParms, &params, xdr_Device_WriteResp, &response)) {
      return -1;
    }
    return response.error;
  }

  std::optional<std::string> read(long lid) {
    // Asks for up to 4096 bytes, with 2000 ms for the device to answer.
    Device_ReadParms params{lid, 4096, 2000, 0, 0, '\n'};
    Device_ReadResp response{};
    if (!call(device_read, xdr_Device_ReadParms, &params, xdr_Device_ReadResp, &response)) {
      return std::nullopt;
    }
    // Only a reply without a device error yields bytes; any other gives nullopt.
    std::optional<std::string> data;
    if (response.error == kNoError) {
      data = std::string(response.data.data_val, response.data.data_len);
    }
    // The decoder allocated data_val. Freeing it after the copy releases it on success and on a
    // device error alike.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &response);
    return data;
  }

  std::optional<std::string> query(long lid, std::string_view message) {
    // A write refused by the device, or a failed call, gives nullopt without reading.
    if (write(lid, message) != kNoError) return std::nullopt;
    return read(lid);
  }

 private:
  // Ties the argument and result types to their XDR routines at compile time; clnt_call itself
  // takes untyped pointers.
  template <class A, class R>
  bool call(rpcproc_t procedure, bool_t (*encode)(XDR*, A*), A* args, bool_t (*decode)(XDR*, R*),
            R* result) {
    return clnt_call(client_, procedure, reinterpret_cast<xdrproc_t>(encode),
                     reinterpret_cast<char*>(args), reinterpret_cast<xdrproc_t>(decode),
                     reinterpret_cast<char*>(result), kCallTimeout) == RPC_SUCCESS;
  }

  // Owned; destroyed in the destructor.
  CLIENT* client_ = nullptr;
};

enum class Kind { Socket, Hislip, Vxi11 };

// The Vxi11 case leaves the switch, so every value reaches a return.
const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::Socket:
      return "socket";
    case Kind::Hislip:
      return "hislip";
    case Kind::Vxi11:
      break;
  }
  return "vxi11";
}

// One simulator with short idle time-out and all three instrument servers on one address.
class ServerLimits : public ::testing::Test {
 protected:
  // One address for all three servers; each still gets its own port.
  static constexpr const char* kAddress = "127.0.4.10";

  // options() is static because it runs in the member initializer. Its short idle time-out applies
  // to every server started on this simulator.
  ServerLimits() : simulator_(options()) {}

  static sim::SimulatorOptions options() {
    sim::SimulatorOptions o;
    o.idleMessageTimeout = kIdle;
    return o;
  }

  void SetUp() override {
    socket_ = sim::startSocketServer(simulator_, kAddress, 0);
    hislip_ = sim::startHislipServer(simulator_, kAddress, 0);
    // Port 0 for each server, so the system picks three free ports.
    vxi11_ = sim::startVxi11Server(simulator_, kAddress, 0, false);
  }
  void TearDown() override {
    // Injected failures are disarmed before stopping, so one armed but never triggered does not
    // carry into shutdown or the next test.
    sim::net::failThreadStarts(0);
    sim::net::failAllocations(0);
    for (auto* server : {&socket_, &hislip_, &vxi11_}) (*server)->stop();
  }

  std::uint16_t portOf(Kind kind) const {
    switch (kind) {
      case Kind::Socket:
        return socket_->port();
      case Kind::Hislip:
        return hislip_->port();
      case Kind::Vxi11:
        break;
    }
    return vxi11_->port();
  }

  // A fresh client of `kind` gets its *IDN? answered.
  void expectServed(Kind kind) {
    // Names the kind in any failure message from this call.
    SCOPED_TRACE(std::string("served by ") + nameOf(kind));
    std::optional<std::string> reply;
    if (kind == Kind::Socket) {
      // Plain socket: the command ends with a line feed, and so does the answer.
      Socket s(simtest::connectTcp(kAddress, portOf(kind)));
      ASSERT_TRUE(sim::net::writeAll(s.fd, "*IDN?\n"));
      reply = readLine(s.fd);
    } else if (kind == Kind::Hislip) {
      simtest::HislipClient client(kAddress, portOf(kind));
      reply = client.query("*IDN?\n");
    } else {
      Vxi11Client client(kAddress, portOf(kind));
      // A link must be made before VXI-11 can write or read.
      long lid = client.createLink();
      ASSERT_GE(lid, 0);
      reply = client.query(lid, "*IDN?\n");
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->rfind(kIdnPrefix, 0), 0u) << *reply;
  }

  // A raw connection that has sent `bytes`; for VXI-11 `bytes` must be a whole call or nothing.
  int connectAndSend(Kind kind, std::string_view bytes) {
    // The caller owns the descriptor, usually by wrapping it in Socket.
    int fd = simtest::connectTcp(kAddress, portOf(kind));
    sim::net::writeAll(fd, bytes);  // may fail once the server has closed
    return fd;
  }

  // Looks for the event recorded when the idle time-out throws away half a message.
  bool droppedEventRecorded() {
    for (const sim::TranscriptEntry& e : simulator_.transcript().snapshot()) {
      if (e.event && e.bytes == "incomplete message dropped") return true;
    }
    return false;
  }

  sim::Simulator simulator_;
  std::unique_ptr<sim::Server> socket_;
  std::unique_ptr<sim::Server> hislip_;
  std::unique_ptr<sim::Server> vxi11_;
};

// A VXI-11 RPC null call, as one record.
std::string nullCall() {
  // Ten big-endian words make a 40-byte body.
  std::string body;
  for (std::uint32_t w : {7u, 0u, 2u, std::uint32_t{DEVICE_CORE}, 1u, 0u, 0u, 0u, 0u, 0u}) {
    body += bigEndianWord(w);
  }
  // The record mark sets the top bit for the last fragment and holds the length below it:
  // 0x80000000 | 40 = 0x80000028.
  return bigEndianWord(0x80000000u | static_cast<std::uint32_t>(body.size())) + body;
}

std::string hislipInitialize() {
  // The header announces 7 payload bytes, the length of "hislip0" that follows.
  return sim::hislip::encodeHeader(
             {static_cast<std::uint8_t>(Type::Initialize), 0, 0x01000000, 7}) +
         "hislip0";
}

TEST_F(ServerLimits, AClientWithoutAThreadIsRefusedAndOthersAreServed) {
  for (Kind kind : {Kind::Socket, Kind::Hislip, Kind::Vxi11}) {
    SCOPED_TRACE(nameOf(kind));
    // Arms a thread-start failure before connecting, so this connection is the one refused; the
    // server must close it rather than leave it open.
    sim::net::failThreadStarts(1);
    // VXI-11 gets a whole RPC call; the socket and HiSLIP kinds are both sent the HiSLIP
    // Initialize.
    Socket refused(connectAndSend(kind, kind == Kind::Vxi11 ? nullCall() : hislipInitialize()));
    EXPECT_TRUE(simtest::closedByPeer(refused.fd, 5s));
    // A new client of the same kind is served afterwards, so the failure cost only that one
    // connection.
    expectServed(kind);
  }
}

TEST_F(ServerLimits, AClientOutOfMemoryIsDroppedAndOthersAreServed) {
  for (Kind kind : {Kind::Socket, Kind::Hislip, Kind::Vxi11}) {
    SCOPED_TRACE(nameOf(kind));
    // The same sequence with an allocation failure armed instead.
    sim::net::failAllocations(1);
    Socket refused(connectAndSend(kind, kind == Kind::Vxi11 ? nullCall() : hislipInitialize()));
    EXPECT_TRUE(simtest::closedByPeer(refused.fd, 5s));
    expectServed(kind);
  }
  // A VXI-11 client dropped that way leaves no link holding the device lock.
  Vxi11Client holder(kAddress, portOf(Kind::Vxi11));
  // This link takes the device lock; its lid is not kept.
  ASSERT_GE(holder.createLink(true), 0);
  sim::net::failAllocations(1);
  EXPECT_EQ(holder.write(0, "*IDN?\n"), -1);  // the call fails: the connection is gone
  Vxi11Client next(kAddress, portOf(Kind::Vxi11));
  // Getting the lock within 5000 ms shows the link of the dropped connection let it go.
  EXPECT_GE(next.createLink(true, 5000), 0);
}

TEST_F(ServerLimits, ClaimedSizesAreNotAllocatedBeforeTheBytesCome) {
  // Headers announcing the largest message each server takes, followed by one byte.
  const std::string hislipClaim =
      sim::hislip::encodeHeader({static_cast<std::uint8_t>(Type::Initialize), 0, 0x01000000,
                                 sim::hislip::kServerMaxMessageSize - sim::hislip::kHeaderSize}) +
      "h";
  // A record mark with the largest record size and one byte of body; the rest never comes.
  const std::string recordClaim =
      bigEndianWord(0x80000000u | static_cast<std::uint32_t>(sim::rpc::kMaxRecordSize)) + "x";
  // 48 clients in all, half HiSLIP and half VXI-11.
  constexpr int kClients = 48;
  const long before = residentKb();
  // Resident memory must be readable (above zero) for the comparison to mean anything.
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<Socket>> clients;
  for (int i = 0; i < kClients / 2; ++i) {
    clients.push_back(std::make_unique<Socket>(connectAndSend(Kind::Hislip, hislipClaim)));
    clients.push_back(std::make_unique<Socket>(connectAndSend(Kind::Vxi11, recordClaim)));
  }
  // Claiming alone once cost a mebibyte per client; give the server time to read every header.
  std::this_thread::sleep_for(500ms);
  const long grown = residentKb() - before;
  // The bound is a third of a MiB per client: 48 * 1024 / 3 = 16384 KiB in all.
  EXPECT_LT(grown, kClients * 1024 / 3) << grown << " KiB for " << kClients << " clients";
  // The clients are closed, and then both kinds must still serve a new client.
  clients.clear();
  expectServed(Kind::Hislip);
  expectServed(Kind::Vxi11);
}

TEST_F(ServerLimits, Vxi11DataWithoutEndIsCappedPerConnection) {
  Vxi11Client client(kAddress, portOf(Kind::Vxi11));
  // Two links on one connection share one cap.
  long first = client.createLink();
  long second = client.createLink();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const std::string mebibyte(std::size_t{1} << 20, 'A');
  // Flags 0 leaves each mebibyte open: 3 MiB on the first link and 1 MiB on the second make 4 MiB
  // in all.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client.write(first, mebibyte, 0), kNoError) << i;
  ASSERT_EQ(client.write(second, mebibyte, 0), kNoError);
  // Four MiB are held over both links: one byte more on either is refused.
  EXPECT_EQ(client.write(second, "A", 0), kOutOfResources);
  // The refused message is gone; the link takes the next one.
  auto reply = client.query(second, "*IDN?\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->rfind(kIdnPrefix, 0), 0u);
}

TEST_F(ServerLimits, IdleHalfSentMessagesAreDropped) {
  // A program message without its end: after the idle time-out the next message stands alone.
  for (Kind kind : {Kind::Socket, Kind::Hislip, Kind::Vxi11}) {
    SCOPED_TRACE(nameOf(kind));
    // Cleared so that droppedEventRecorded sees only this kind's event.
    simulator_.transcript().clear();
    std::optional<std::string> reply;
    if (kind == Kind::Socket) {
      Socket s(simtest::connectTcp(kAddress, portOf(kind)));
      // Three bytes with no line feed leave a message open.
      ASSERT_TRUE(sim::net::writeAll(s.fd, "*ID"));
      std::this_thread::sleep_for(kIdle * 3);
      ASSERT_TRUE(sim::net::writeAll(s.fd, "*IDN?\n"));
      reply = readLine(s.fd);
    } else if (kind == Kind::Hislip) {
      simtest::HislipClient client(kAddress, portOf(kind));
      // Data without a DataEnd leaves the message open; it carries the first message id of the
      // session.
      ASSERT_TRUE(simtest::sendMessage(client.fd(simtest::HislipClient::Channel::Sync), Type::Data,
                                       0, sim::hislip::kFirstMessageId, "*ID"));
      std::this_thread::sleep_for(kIdle * 3);
      // The raw Data bypassed the client's counter, so the query's write also uses the first
      // message id.
      reply = client.query("*IDN?\n");
    } else {
      Vxi11Client client(kAddress, portOf(kind));
      long lid = client.createLink();
      // Flags 0: no end, so the bytes wait for more.
      ASSERT_EQ(client.write(lid, "*ID", 0), kNoError);
      std::this_thread::sleep_for(kIdle * 3);
      reply = client.query(lid, "*IDN?\n");
    }
    // A reply starting with the prefix shows "*ID" was dropped, not joined to the next message as
    // "*ID*IDN?\n".
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->rfind(kIdnPrefix, 0), 0u) << *reply;
    EXPECT_TRUE(droppedEventRecorded());
  }
}

TEST_F(ServerLimits, ConnectionsStalledInsideAFrameAreClosed) {
  // Half the Initialize header: 8 of its 16 bytes.
  const std::string halfHeader = hislipInitialize().substr(0, 8);
  // The 4-byte record mark and 6 bytes of body, so the record is incomplete.
  const std::string halfRecord = nullCall().substr(0, 10);
  for (auto [kind, bytes] : {std::pair{Kind::Hislip, halfHeader}, {Kind::Vxi11, halfRecord}}) {
    SCOPED_TRACE(nameOf(kind));
    auto start = Clock::now();
    Socket stalled(connectAndSend(kind, bytes));
    EXPECT_TRUE(simtest::closedByPeer(stalled.fd, 5s));
    // The connection must stay open until about the idle time-out; 20 ms of slack is allowed.
    EXPECT_GE(Clock::now() - start, kIdle - 20ms);
    expectServed(kind);
  }
}

// ---- control channel ------------------------------------------------------------------------

class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; nullptr
    // means it failed.
    char pattern[] = "/tmp/sim-control-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The folder keeps each test's socket file apart and is removed with everything in it.
    path_ = folder_ + "/control";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  sim::SimulatorOptions options() {
    sim::SimulatorOptions o;
    o.idleMessageTimeout = kIdle;
    return o;
  }

  // A Unix socket file at path_ that nobody listens on, as a crashed simulator leaves it.
  void leaveStaleSocket() {
    // Binding creates the socket file, and closing without listen leaves it behind; a connect to
    // it then fails, as with a dead server.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // Copies at most one byte less than the buffer, so the zeroed address stays terminated.
    std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::close(fd);
  }

  int connectUnix() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
    // EXPECT, not ASSERT, because the function returns a value.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
  }

  std::string folder_;
  std::string path_;
  sim::Simulator simulator_{options()};
};

TEST_F(ControlChannel, ManyConnectionsLeaveNoThreadsBehind) {
  auto server = sim::startControlServer(simulator_, path_);
  sim::ControlClient client(path_);
  // Twenty pings first, so whatever the first connections leave is in the baseline.
  for (int i = 0; i < 20; ++i) client.command("ping");
  // A thread that ended but was never joined keeps its stack mapped: count mappings and tasks.
  const auto taskCount = [] {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
  };
  // The 500 pings may add at most 100 mappings and 2 tasks; a stack left by each ended thread
  // would exceed that.
  const std::size_t maps = countLines("/proc/self/maps");
  const std::size_t threadsBefore = taskCount();
  for (int i = 0; i < 500; ++i) ASSERT_NO_THROW(client.command("ping")) << i;
  EXPECT_LT(countLines("/proc/self/maps"), maps + 100);
  EXPECT_TRUE(eventually([&] { return taskCount() <= threadsBefore + 2; }));
  server->stop();
}

TEST_F(ControlChannel, SocketFileIsPrivateAndOnlyItsOwnIsRemoved) {
  // With umask 022, a socket created by bind would get mode 0755. The check below expects 0600, so
  // the server must set the mode itself.
  mode_t old = ::umask(022);
  auto server = sim::startControlServer(simulator_, path_);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  server->stop();
  // stop() removed the socket file it created.
  EXPECT_FALSE(std::filesystem::exists(path_));

  // Someone else's file put at the path while we ran stays.
  server = sim::startControlServer(simulator_, path_);
  // The server's own file is removed and a regular file put in its place; stop() must leave that
  // file alone.
  ASSERT_TRUE(std::filesystem::remove(path_));
  std::ofstream(path_) << "not ours";
  server->stop();
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
}

TEST_F(ControlChannel, OnlyAStaleSocketIsReplaced) {
  // A regular file and a directory are refused and left as they are.
  std::ofstream(path_) << "precious";
  EXPECT_THROW(sim::startControlServer(simulator_, path_), std::runtime_error);
  std::ifstream in(path_);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "precious");
  std::filesystem::remove(path_);
  // The same path as a directory must be refused too and stay a directory.
  std::filesystem::create_directory(path_);
  EXPECT_THROW(sim::startControlServer(simulator_, path_), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  std::filesystem::remove(path_);

  // A socket someone answers on is refused, and keeps answering.
  auto live = sim::startControlServer(simulator_, path_);
  try {
    sim::startControlServer(simulator_, path_);
    ADD_FAILURE() << "a live control socket was replaced";
  } catch (const std::runtime_error& e) {
    // The refusal must say the socket is listening, which sets it apart from the file and
    // directory cases.
    EXPECT_NE(std::string(e.what()).find("listening"), std::string::npos) << e.what();
  }
  // The first server still answers after the refused second start.
  EXPECT_EQ(sim::ControlClient(path_).command("ping"), std::vector<std::string>{"OK"});
  live->stop();

  // A socket nobody answers on is replaced.
  leaveStaleSocket();
  auto fresh = sim::startControlServer(simulator_, path_);
  EXPECT_EQ(sim::ControlClient(path_).command("ping"), std::vector<std::string>{"OK"});
  fresh->stop();
}

TEST_F(ControlChannel, HalfSentLineIsNotKeptForEver) {
  auto server = sim::startControlServer(simulator_, path_);
  Socket client(connectUnix());
  // "pin" has no line feed. The server must close the connection once the kIdle time-out from
  // options() has passed.
  ASSERT_TRUE(sim::net::writeAll(client.fd, "pin"));
  EXPECT_TRUE(simtest::closedByPeer(client.fd, 5s));
  server->stop();
}

}  // namespace
