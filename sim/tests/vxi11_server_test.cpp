// VXI-11 server against real clients: libtirpc (at the port the server's own portmapper names),
// hand-made records on raw sockets, and the third-party `lxi` tool. Each fixture has its own
// loopback address so the suites can run in parallel with others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/server/socket_util.h"
#include "sim/testing/vxi11_test_server.h"
#include "vxi11.h"  // with <rpc/rpc.h>: portmapper and rpcbind types too

// libtirpc's clnt_create leaks a 16-byte address buffer when it finds the rpcbind address in its
// cache (the second and later clients of a host). That is the client library, not our server, so
// it alone is suppressed. libtirpc has no frame pointers: only full unwinding shows the caller.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:clnt_tp_create_timed\n";
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Protocol values, spelled out here so the test checks the wire rather than the server's names.
constexpr long kNoError = 0;
constexpr long kDeviceNotAccessible = 3;
constexpr long kInvalidLink = 4;
constexpr long kLockedByAnother = 11;
constexpr long kNoLockHeld = 12;
constexpr long kIoTimeout = 15;
constexpr long kAborted = 23;
constexpr long kWaitLock = 0x01;
constexpr long kEnd = 0x08;
constexpr long kReasonRequestCount = 1;
constexpr long kReasonTermChar = 2;
constexpr long kReasonEnd = 4;
constexpr const char* kIdnPrefix = "VELTRANO LABS,6284,";

template <class T>
using XdrFn = bool_t (*)(XDR*, T*);

const timeval kCallTimeout{20, 0};

struct ClientDeleter {
  void operator()(CLIENT* client) const { clnt_destroy(client); }
};
using ClientPtr = std::unique_ptr<CLIENT, ClientDeleter>;

sockaddr_in socketAddress(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  return address;
}

// A client for a program at a known port, bypassing the portmapper.
ClientPtr clientAt(const std::string& host, std::uint16_t port, u_long program, u_long version,
                   bool udp) {
  sockaddr_in address = socketAddress(host, port);
  int sock = RPC_ANYSOCK;
  CLIENT* client = udp ? clntudp_create(&address, program, version, timeval{1, 0}, &sock)
                       : clnttcp_create(&address, program, version, &sock, 0, 0);
  return ClientPtr(client);
}

template <class A, class R>
clnt_stat rpcCall(CLIENT* client, rpcproc_t procedure, XdrFn<A> encode, A& args, XdrFn<R> decode,
                  R& result) {
  return clnt_call(client, procedure, reinterpret_cast<xdrproc_t>(encode),
                   reinterpret_cast<char*>(&args), reinterpret_cast<xdrproc_t>(decode),
                   reinterpret_cast<char*>(&result), kCallTimeout);
}

// Arguments or results of a procedure without any.
bool_t xdrNothing(XDR*, void*) {
  return TRUE;
}

template <class T>
void freeResult(XdrFn<T> fn, T& value) {
  xdr_free(reinterpret_cast<xdrproc_t>(fn), &value);
}

struct ReadResult {
  long error = -1;
  long reason = 0;
  std::string data;
};

// A libtirpc client of the core channel at the port the server's portmapper reports. libtirpc's
// own look-up (clnt_create) asks port 111, which needs root; the third-party tests cover it.
ClientPtr coreClientAt(const std::string& host) {
  ClientPtr portmapper =
      clientAt(host, sim::testing::testPortmapperPort(), PMAPPROG, PMAPVERS, false);
  if (!portmapper) throw std::runtime_error(clnt_spcreateerror(host.c_str()));
  pmap query{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
  u_long port = 0;
  if (rpcCall(portmapper.get(), PMAPPROC_GETPORT, xdr_pmap, query, xdr_u_long, port) !=
          RPC_SUCCESS ||
      port == 0 || port > 0xffff) {
    throw std::runtime_error("the portmapper of " + host + " names no core channel");
  }
  ClientPtr core =
      clientAt(host, static_cast<std::uint16_t>(port), DEVICE_CORE, DEVICE_CORE_VERSION, false);
  if (!core) throw std::runtime_error(clnt_spcreateerror(host.c_str()));
  return core;
}

class CoreClient {
 public:
  explicit CoreClient(const std::string& host) : client_(coreClientAt(host)) {}

  CLIENT* get() const { return client_.get(); }

  Create_LinkResp createLink(const char* device = "inst0", bool lock = false,
                             u_long lockTimeoutMs = 0) {
    Create_LinkParms params{1, lock, lockTimeoutMs, const_cast<char*>(device)};
    Create_LinkResp response{};
    response.error = -1;
    EXPECT_EQ(
        rpcCall(get(), create_link, xdr_Create_LinkParms, params, xdr_Create_LinkResp, response),
        RPC_SUCCESS);
    return response;
  }

  long write(long lid, std::string_view data, long flags = kEnd) {
    Device_WriteParms params{
        lid, 1000, 0, flags, {static_cast<u_int>(data.size()), const_cast<char*>(data.data())}};
    Device_WriteResp response{-1, 0};
    if (rpcCall(get(), device_write, xdr_Device_WriteParms, params, xdr_Device_WriteResp,
                response) != RPC_SUCCESS) {
      return -1;
    }
    EXPECT_EQ(response.size, response.error == kNoError ? data.size() : 0u);
    return response.error;
  }

  // `termChar` >= 0: the read has termChrSet with that character.
  ReadResult read(long lid, u_long requestSize, u_long ioTimeoutMs, int termChar = -1) {
    Device_ReadParms params{lid,
                            requestSize,
                            ioTimeoutMs,
                            0,
                            termChar >= 0 ? 0x80 : 0,
                            static_cast<char>(termChar >= 0 ? termChar : '\n')};
    Device_ReadResp response{};
    ReadResult result;
    if (rpcCall(get(), device_read, xdr_Device_ReadParms, params, xdr_Device_ReadResp, response) !=
        RPC_SUCCESS) {
      return result;
    }
    result = {response.error, response.reason,
              std::string(response.data.data_val, response.data.data_len)};
    freeResult(xdr_Device_ReadResp, response);
    return result;
  }

  // device_trigger, device_clear, device_remote, device_local
  long generic(rpcproc_t procedure, long lid) {
    Device_GenericParms params{lid, 0, 0, 1000};
    Device_Error response{-1};
    EXPECT_EQ(
        rpcCall(get(), procedure, xdr_Device_GenericParms, params, xdr_Device_Error, response),
        RPC_SUCCESS);
    return response.error;
  }

  long lock(long lid, long flags, u_long lockTimeoutMs) {
    Device_LockParms params{lid, flags, lockTimeoutMs};
    Device_Error response{-1};
    EXPECT_EQ(rpcCall(get(), device_lock, xdr_Device_LockParms, params, xdr_Device_Error, response),
              RPC_SUCCESS);
    return response.error;
  }

  // device_unlock, destroy_link
  long onLink(rpcproc_t procedure, long lid) {
    Device_Error response{-1};
    EXPECT_EQ(rpcCall(get(), procedure, xdr_Device_Link, lid, xdr_Device_Error, response),
              RPC_SUCCESS);
    return response.error;
  }

  int statusByte(long lid) {
    Device_GenericParms params{lid, 0, 0, 1000};
    Device_ReadStbResp response{-1, 0};
    EXPECT_EQ(rpcCall(get(), device_readstb, xdr_Device_GenericParms, params,
                      xdr_Device_ReadStbResp, response),
              RPC_SUCCESS);
    EXPECT_EQ(response.error, kNoError);
    return response.stb;
  }

  // Writes a query and reads its whole reply.
  std::string query(long lid, std::string_view message) {
    EXPECT_EQ(write(lid, message), kNoError);
    ReadResult reply = read(lid, 4096, 2000);
    EXPECT_EQ(reply.error, kNoError);
    EXPECT_EQ(reply.reason, kReasonEnd);
    return reply.data;
  }

 private:
  ClientPtr client_;
};

// One simulator and one VXI-11 server (with portmapper) per test, on the fixture's address.
class ServerFixture : public ::testing::Test {
 protected:
  explicit ServerFixture(const char* host) : host_(host) {}
  void SetUp() override { server_ = sim::testing::startVxi11TestServer(sim_, host_); }
  void TearDown() override { server_->stop(); }

  // A core client with one open link.
  std::pair<std::unique_ptr<CoreClient>, long> openLink() {
    auto client = std::make_unique<CoreClient>(host_);
    Create_LinkResp link = client->createLink();
    EXPECT_EQ(link.error, kNoError);
    return {std::move(client), link.lid};
  }

  std::string host_;
  sim::Simulator sim_;
  std::unique_ptr<sim::Server> server_;
};

// ---- core channel ------------------------------------------------------------------------

class Vxi11Core : public ServerFixture {
 protected:
  Vxi11Core() : ServerFixture("127.0.0.41") {}
};

TEST_F(Vxi11Core, IdnRoundTrip) {
  CoreClient client(host_);
  Create_LinkResp link = client.createLink("inst0");
  ASSERT_EQ(link.error, kNoError);
  EXPECT_NE(link.abortPort, 0);
  EXPECT_NE(link.abortPort, server_->port());
  EXPECT_EQ(link.maxRecvSize, 0x100000u);

  std::string reply = client.query(link.lid, "*IDN?\n");
  EXPECT_EQ(reply.rfind(kIdnPrefix, 0), 0u) << reply;
  EXPECT_EQ(reply.back(), '\n');
  EXPECT_EQ(client.onLink(destroy_link, link.lid), kNoError);
  EXPECT_EQ(client.onLink(destroy_link, link.lid), kInvalidLink);
}

TEST_F(Vxi11Core, MessageIsHandedOverOnlyAtEnd) {
  auto [client, lid] = openLink();
  ASSERT_EQ(client->write(lid, "*ID", 0), kNoError);
  ASSERT_EQ(client->write(lid, "N?\n", kEnd), kNoError);
  EXPECT_EQ(client->read(lid, 4096, 2000).data.rfind(kIdnPrefix, 0), 0u);

  std::vector<std::string> messages;
  for (const sim::TranscriptEntry& entry : sim_.transcript().snapshot()) {
    if (!entry.event) messages.push_back(entry.bytes);
  }
  EXPECT_EQ(messages, std::vector<std::string>{"*IDN?\n"});
}

TEST_F(Vxi11Core, ReplyComesInPiecesOfRequestSize) {
  auto [client, lid] = openLink();
  const std::string whole = client->query(lid, "*IDN?\n");
  ASSERT_GT(whole.size(), 8u);

  ASSERT_EQ(client->write(lid, "*IDN?\n"), kNoError);
  std::string joined;
  for (int piece = 0; piece < 100; ++piece) {
    ReadResult part = client->read(lid, 8, 2000);
    ASSERT_EQ(part.error, kNoError);
    ASSERT_LE(part.data.size(), 8u);
    joined += part.data;
    if (part.reason == kReasonEnd) break;
    ASSERT_EQ(part.reason, kReasonRequestCount);
    ASSERT_EQ(part.data.size(), 8u);
  }
  EXPECT_EQ(joined, whole);
}

// With termChrSet a read stops after the termination character (reason TERMCHR) and the rest
// of the reply stays for the next read; END joins TERMCHR when that byte ends the reply.
TEST_F(Vxi11Core, ReadStopsAtTheTerminationCharacterWhenAsked) {
  auto [client, lid] = openLink();
  ASSERT_EQ(client->write(lid, "*ESE 4;*ESE?;*ESE?\n"), kNoError);  // the reply: "+4;+4\n"
  struct Step {
    u_long requestSize;
    int termChar;  // -1: termChrSet not given
    long reason;
    const char* data;
  };
  const Step steps[] = {
      {4096, ';', kReasonTermChar, "+4;"},
      {1, ';', kReasonRequestCount, "+"},
      {4096, '\n', kReasonTermChar | kReasonEnd, "4\n"},
  };
  for (const Step& step : steps) {
    ReadResult part = client->read(lid, step.requestSize, 2000, step.termChar);
    EXPECT_EQ(part.error, kNoError) << step.data;
    EXPECT_EQ(part.reason, step.reason) << step.data;
    EXPECT_EQ(part.data, step.data);
  }
  // A character the reply lacks, or none asked for: END alone.
  for (int termChar : {int{';'}, -1}) {
    ASSERT_EQ(client->write(lid, "*ESE?\n"), kNoError);
    ReadResult whole = client->read(lid, 4096, 2000, termChar);
    EXPECT_EQ(whole.reason, kReasonEnd);
    EXPECT_EQ(whole.data, "+4\n");
  }
}

TEST_F(Vxi11Core, ReadWithNothingPendingTimesOut) {
  auto [client, lid] = openLink();
  auto start = Clock::now();
  ReadResult reply = client->read(lid, 100, 300);
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(reply.error, kIoTimeout);
  EXPECT_TRUE(reply.data.empty());
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(Vxi11Core, DeviceClearDropsPendingReply) {
  auto [client, lid] = openLink();
  ASSERT_EQ(client->write(lid, "*IDN?\n"), kNoError);
  EXPECT_EQ(client->generic(device_clear, lid), kNoError);
  EXPECT_EQ(client->read(lid, 4096, 200).error, kIoTimeout);
  // A partial message is thrown away too, and the link keeps working.
  ASSERT_EQ(client->write(lid, "*RST;", 0), kNoError);
  EXPECT_EQ(client->generic(device_clear, lid), kNoError);
  EXPECT_EQ(client->query(lid, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);
}

TEST_F(Vxi11Core, LinkEventsAreRecorded) {
  auto [client, lid] = openLink();
  EXPECT_EQ(client->generic(device_remote, lid), kNoError);
  EXPECT_EQ(client->generic(device_trigger, lid), kNoError);
  EXPECT_EQ(client->generic(device_local, lid), kNoError);
  std::vector<std::string> events;
  for (const sim::TranscriptEntry& entry : sim_.transcript().snapshot()) {
    if (entry.event && entry.transport == "vxi11") events.push_back(entry.bytes);
  }
  std::vector<std::string> expected{"remote", "trigger", "local"};
  EXPECT_NE(std::search(events.begin(), events.end(), expected.begin(), expected.end()),
            events.end());
}

TEST_F(Vxi11Core, StatusByteComesFromTheInstrument) {
  auto [client, lid] = openLink();
  EXPECT_EQ(client->statusByte(lid) & 0x10, 0);
  ASSERT_EQ(client->write(lid, "*IDN?\n"), kNoError);
  EXPECT_EQ(client->statusByte(lid) & 0x10, 0x10);
  client->read(lid, 4096, 2000);
  EXPECT_EQ(client->statusByte(lid) & 0x10, 0);
  // The whole byte comes from the instrument: an unknown command sets "error available".
  EXPECT_EQ(client->statusByte(lid) & 0x04, 0);
  ASSERT_EQ(client->write(lid, "BOGUS\n"), kNoError);
  EXPECT_EQ(client->statusByte(lid) & 0x04, 0x04);
}

TEST_F(Vxi11Core, UnknownDevicesAndLinksAreRefused) {
  auto [client, lid] = openLink();
  EXPECT_EQ(client->createLink("gpib0,5").error, kDeviceNotAccessible);
  EXPECT_EQ(client->createLink("INST1").error, kNoError);

  const long unknown = lid + 1000;
  EXPECT_EQ(client->write(unknown, "*IDN?\n"), kInvalidLink);
  EXPECT_EQ(client->read(unknown, 100, 100).error, kInvalidLink);
  EXPECT_EQ(client->generic(device_clear, unknown), kInvalidLink);
  EXPECT_EQ(client->lock(unknown, 0, 0), kInvalidLink);
  EXPECT_EQ(client->onLink(device_unlock, unknown), kInvalidLink);
  EXPECT_EQ(client->onLink(destroy_link, unknown), kInvalidLink);

  // Link ids are unique across connections, and only valid on their own connection.
  auto [other, otherLid] = openLink();
  EXPECT_NE(otherLid, lid);
  EXPECT_EQ(other->write(lid, "*IDN?\n"), kInvalidLink);
}

TEST_F(Vxi11Core, LockIsSharedBetweenLinks) {
  auto [a, lidA] = openLink();
  auto [b, lidB] = openLink();
  ASSERT_EQ(a->lock(lidA, 0, 0), kNoError);
  EXPECT_EQ(a->lock(lidA, 0, 0), kNoError);  // holding it already

  EXPECT_EQ(b->lock(lidB, 0, 0), kLockedByAnother);
  EXPECT_EQ(b->write(lidB, "*IDN?\n"), kLockedByAnother);
  EXPECT_EQ(b->onLink(device_unlock, lidB), kNoLockHeld);
  EXPECT_EQ(b->createLink("inst0", true, 100).error, kLockedByAnother);
  auto start = Clock::now();
  EXPECT_EQ(b->lock(lidB, kWaitLock, 300), kLockedByAnother);
  EXPECT_GE(Clock::now() - start, 250ms);
  EXPECT_EQ(a->query(lidA, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);

  // A waiting link gets the lock as soon as the holder lets go.
  auto waiter = std::async(std::launch::async, [&waiting = *b, lid = lidB] {
    return waiting.lock(lid, kWaitLock, 10000);
  });
  std::this_thread::sleep_for(200ms);
  start = Clock::now();
  EXPECT_EQ(a->onLink(device_unlock, lidA), kNoError);
  EXPECT_EQ(waiter.get(), kNoError);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(a->onLink(device_unlock, lidA), kNoLockHeld);

  // Destroying the holding link frees the lock.
  EXPECT_EQ(a->lock(lidA, 0, 0), kLockedByAnother);
  EXPECT_EQ(b->onLink(destroy_link, lidB), kNoError);
  EXPECT_EQ(a->lock(lidA, 0, 0), kNoError);
}

TEST_F(Vxi11Core, AbortChannelEndsBlockedRead) {
  CoreClient client(host_);
  Create_LinkResp link = client.createLink();
  ClientPtr abort = clientAt(host_, link.abortPort, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, false);
  ASSERT_NE(abort, nullptr);

  auto start = Clock::now();
  auto reader = std::async(std::launch::async, [&] { return client.read(link.lid, 100, 20000); });
  // An abort only ends a read already waiting, so repeat it until the read returns.
  Device_Error response{-1};
  do {
    long target = link.lid;
    ASSERT_EQ(
        rpcCall(abort.get(), device_abort, xdr_Device_Link, target, xdr_Device_Error, response),
        RPC_SUCCESS);
    EXPECT_EQ(response.error, kNoError);
  } while (reader.wait_for(200ms) == std::future_status::timeout);
  EXPECT_EQ(reader.get().error, kAborted);
  EXPECT_LT(Clock::now() - start, 10s);

  long unknown = link.lid + 1000;
  ASSERT_EQ(
      rpcCall(abort.get(), device_abort, xdr_Device_Link, unknown, xdr_Device_Error, response),
      RPC_SUCCESS);
  EXPECT_EQ(response.error, kInvalidLink);
}

TEST_F(Vxi11Core, BlockedReadDoesNotHoldUpOtherClients) {
  auto [slow, slowLid] = openLink();
  auto reader = std::async(std::launch::async, [&reading = *slow, lid = slowLid] {
    return reading.read(lid, 100, 3000);
  });
  std::this_thread::sleep_for(100ms);
  auto [fast, fastLid] = openLink();
  EXPECT_EQ(fast->query(fastLid, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);
  EXPECT_EQ(reader.wait_for(0s), std::future_status::timeout);  // still waiting meanwhile
  EXPECT_EQ(reader.get().error, kIoTimeout);
}

TEST_F(Vxi11Core, StopEndsBlockedReads) {
  auto [client, lid] = openLink();
  auto reader = std::async(std::launch::async, [&reading = *client, readLid = lid] {
    return reading.read(readLid, 100, 60000);
  });
  std::this_thread::sleep_for(200ms);
  auto start = Clock::now();
  server_->stop();
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_NE(reader.get().error, kNoError);
}

TEST_F(Vxi11Core, DropFaultClosesConnectionWithoutReply) {
  sim_.setFault({sim::FaultKind::Drop, 0, 300, 1});
  auto [client, lid] = openLink();
  EXPECT_EQ(client->write(lid, "*IDN?\n"), -1);  // the call itself fails: no reply came
  auto [next, nextLid] = openLink();
  EXPECT_EQ(next->query(nextLid, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);
}

// ---- malformed input on raw sockets -------------------------------------------------------

void putWord(std::string& out, std::uint32_t value) {
  value = htonl(value);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string words(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values) putWord(out, v);
  return out;
}

// A call message body: header, AUTH_NONE verifier, arguments.
std::string callBody(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                     std::uint32_t procedure, std::string_view args = {},
                     std::uint32_t rpcVersion = 2, std::uint32_t credFlavour = 0,
                     std::string_view credBody = {}) {
  std::string out = words({xid, 0, rpcVersion, program, version, procedure, credFlavour,
                           static_cast<std::uint32_t>(credBody.size())});
  out.append(credBody);
  out.append((4 - credBody.size() % 4) % 4, '\0');
  return out + words({0, 0}) + std::string(args);
}

std::string fragment(std::string_view body, bool last = true) {
  std::string out = words({static_cast<std::uint32_t>(body.size()) | (last ? 0x80000000u : 0u)});
  return out.append(body);
}

template <class T>
std::string encodeArgs(XdrFn<T> encode, T value) {
  std::string out(4096, '\0');
  XDR xdr;
  xdrmem_create(&xdr, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
  EXPECT_TRUE(encode(&xdr, &value));
  out.resize(xdr_getpos(&xdr));
  xdr_destroy(&xdr);
  return out;
}

std::string createLinkArgs(bool lockDevice) {
  return encodeArgs(xdr_Create_LinkParms,
                    Create_LinkParms{1, lockDevice, 0, const_cast<char*>("inst0")});
}

// A plain TCP connection for hand-made records.
class RawConnection {
 public:
  RawConnection(const std::string& host, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = socketAddress(host, port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { closeNow(false); }

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) { return sim::net::writeAll(fd_, bytes); }
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Closes at once; with `reset` the server sees a connection reset rather than an end of stream.
  void closeNow(bool reset) {
    if (fd_ < 0) return;
    if (reset) {
      linger off{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    ::close(fd_);
    fd_ = -1;
  }

  enum class Result { Record, Closed, TimedOut };

  // Reads one whole record within `timeout`.
  Result readRecord(std::string& record, std::chrono::milliseconds timeout = 5000ms) {
    auto deadline = Clock::now() + timeout;
    record.clear();
    for (bool last = false; !last;) {
      std::uint32_t mark = 0;
      if (Result r = readExact(&mark, sizeof mark, deadline); r != Result::Record) return r;
      mark = ntohl(mark);
      last = (mark & 0x80000000u) != 0;
      std::size_t start = record.size();
      record.resize(start + (mark & 0x7fffffffu));
      if (Result r = readExact(record.data() + start, record.size() - start, deadline);
          r != Result::Record) {
        return r;
      }
    }
    return Result::Record;
  }

  // Waits for the server to close the connection, discarding anything it sends first.
  Result waitClosed(std::chrono::milliseconds timeout = 5000ms) {
    char buffer[4096];
    auto deadline = Clock::now() + timeout;
    for (;;) {
      if (sim::net::waitReadable(fd_, sim::net::millisUntil(deadline)) != 1) {
        return Result::TimedOut;
      }
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return Result::Closed;
    }
  }

 private:
  Result readExact(void* data, std::size_t size, Clock::time_point deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      if (sim::net::waitReadable(fd_, sim::net::millisUntil(deadline)) != 1) {
        return Result::TimedOut;
      }
      ssize_t n = ::recv(fd_, p, size, 0);
      if (n <= 0) return Result::Closed;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return Result::Record;
  }

  int fd_ = -1;
  bool connected_ = false;
};

std::vector<std::uint32_t> replyWords(const std::string& record) {
  std::vector<std::uint32_t> out(record.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::memcpy(&out[i], record.data() + 4 * i, 4);
    out[i] = ntohl(out[i]);
  }
  return out;
}

class Vxi11Robustness : public ServerFixture {
 protected:
  Vxi11Robustness() : ServerFixture("127.0.0.42") {}

  void expectServed() {
    auto [client, lid] = openLink();
    EXPECT_EQ(client->query(lid, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);
    EXPECT_EQ(client->onLink(destroy_link, lid), kNoError);  // frees its lock for the next case
  }
};

struct MalformedCase {
  const char* name;
  std::string bytes;
  bool halfClose;                      // end our side after sending
  std::vector<std::uint32_t> replied;  // the reply's words from the message type on; empty: the
                                       // server closes the connection without replying
};

TEST_F(Vxi11Robustness, MalformedRecordsAreSurvived) {
  const std::uint32_t core = DEVICE_CORE;
  const std::string bigFragment(512 * 1024, 'x');
  const std::string createLink = callBody(7, core, 1, create_link, createLinkArgs(false));
  std::string truncatedArgs = createLinkArgs(false);
  truncatedArgs.resize(10);

  // Accepted replies: REPLY, MSG_ACCEPTED, AUTH_NONE verifier (2 words), accept_stat, ...
  const std::vector<MalformedCase> cases = {
      {"text instead of records", "GET / HTTP/1.0\r\n\r\n", false, {}},
      {"huge record mark", words({0xffffffffu}), false, {}},
      {"fragments beyond the size cap",
       fragment(bigFragment, false) + fragment(bigFragment, false) + fragment(bigFragment, false),
       false,
       {}},
      {"reply instead of call", fragment(words({7, 1, 0, 0, 0, 0})), false, {}},
      {"header cut short", fragment(words({7, 0, 2, core})), false, {}},
      {"oversized credentials", fragment(words({7, 0, 2, core, 1, 0, 1, 401})), false, {}},
      {"record cut short", words({0x80000000u | 100}) + std::string(40, 'x'), true, {}},
      {"rpc version 3", fragment(callBody(7, core, 1, 0, {}, 3)), false, {1, 1, 0, 2, 2}},
      {"wrong program", fragment(callBody(7, DEVICE_ASYNC, 1, 1)), false, {1, 0, 0, 0, 1}},
      {"wrong version", fragment(callBody(7, core, 2, 0)), false, {1, 0, 0, 0, 2, 1, 1}},
      {"unknown procedure", fragment(callBody(7, core, 1, 99)), false, {1, 0, 0, 0, 3}},
      {"truncated arguments",
       fragment(callBody(7, core, 1, create_link, truncatedArgs)),
       false,
       {1, 0, 0, 0, 4}},
      {"device name longer than the bound",
       fragment(callBody(7, core, 1, create_link, words({1, 0, 0, 0x7fffffff}))),
       false,
       {1, 0, 0, 0, 4}},
      {"write claiming 2 GB of data",
       fragment(callBody(7, core, 1, device_write, words({0, 0, 0, 8, 0x7fffffff}))),
       false,
       {1, 0, 0, 0, 4}},
      {"call in three fragments",
       fragment(createLink.substr(0, 5), false) + fragment(createLink.substr(5, 30), false) +
           fragment(createLink.substr(35)),
       false,
       {1, 0, 0, 0, 0, 0}},
      {"AUTH_SYS credentials",
       fragment(callBody(7, core, 1, 0, {}, 2, 1, std::string(21, 'a'))),
       false,
       {1, 0, 0, 0, 0}},
  };

  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection raw(host_, server_->port());
    ASSERT_TRUE(raw.connected());
    raw.send(c.bytes);  // may fail half-way once the server has closed
    if (c.halfClose) raw.shutdownWrite();
    if (c.replied.empty()) {
      EXPECT_EQ(raw.waitClosed(), RawConnection::Result::Closed);
    } else {
      std::string record;
      ASSERT_EQ(raw.readRecord(record), RawConnection::Result::Record);
      std::vector<std::uint32_t> got = replyWords(record);
      ASSERT_GE(got.size(), c.replied.size() + 1);
      EXPECT_EQ(got[0], 7u);  // xid echoed
      EXPECT_EQ(std::vector<std::uint32_t>(got.begin() + 1, got.begin() + 1 + c.replied.size()),
                c.replied);
      // The connection stays usable after a refused call.
      raw.send(fragment(callBody(8, core, 1, 0)));
      ASSERT_EQ(raw.readRecord(record), RawConnection::Result::Record);
      EXPECT_EQ(replyWords(record), (std::vector<std::uint32_t>{8, 1, 0, 0, 0, 0}));
    }
    raw.closeNow(false);
    expectServed();
  }
}

TEST_F(Vxi11Robustness, VanishedClientsLinksAndLockAreFreed) {
  RawConnection raw(host_, server_->port());
  ASSERT_TRUE(raw.connected());
  std::string record;
  for (bool lockDevice : {true, false}) {  // two links, the first one locking the device
    ASSERT_TRUE(
        raw.send(fragment(callBody(1, DEVICE_CORE, 1, create_link, createLinkArgs(lockDevice)))));
    ASSERT_EQ(raw.readRecord(record), RawConnection::Result::Record);
    std::vector<std::uint32_t> got = replyWords(record);
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[5], 0u);  // SUCCESS
    EXPECT_EQ(got[6], 0u);  // Create_LinkResp.error
  }
  // Half a call, then the client is gone.
  raw.send(words({0x80000000u | 200}) + std::string(50, 'x'));
  raw.closeNow(true);

  CoreClient next(host_);
  Create_LinkResp link = next.createLink("inst0", true, 5000);
  EXPECT_EQ(link.error, kNoError);
  EXPECT_EQ(next.query(link.lid, "*IDN?\n").rfind(kIdnPrefix, 0), 0u);
}

// ---- portmapper and rpcbind --------------------------------------------------------------

class Vxi11Portmapper : public ServerFixture {
 protected:
  Vxi11Portmapper() : ServerFixture("127.0.0.43") {}

  std::string universalAddress(std::uint16_t port) const {
    return host_ + "." + std::to_string(port >> 8) + "." + std::to_string(port & 0xff);
  }
};

TEST_F(Vxi11Portmapper, GetPortOverUdpAndTcp) {
  for (bool udp : {true, false}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    ClientPtr client = clientAt(host_, sim::testing::testPortmapperPort(), PMAPPROG, PMAPVERS, udp);
    ASSERT_NE(client, nullptr);
    struct Case {
      pmap query;
      u_long port;
    };
    for (const Case& c :
         {Case{{DEVICE_CORE, 1, IPPROTO_TCP, 0}, server_->port()},
          Case{{DEVICE_CORE, 1, IPPROTO_UDP, 0}, 0}, Case{{DEVICE_CORE, 2, IPPROTO_TCP, 0}, 0},
          Case{{0x20000000, 1, IPPROTO_TCP, 0}, 0}}) {
      pmap query = c.query;
      u_long port = 12345;
      ASSERT_EQ(rpcCall(client.get(), PMAPPROC_GETPORT, xdr_pmap, query, xdr_u_long, port),
                RPC_SUCCESS);
      EXPECT_EQ(port, c.port) << "program " << query.pm_prog << " version " << query.pm_vers;
    }
  }
}

TEST_F(Vxi11Portmapper, DumpListsTheCoreChannel) {
  ClientPtr client = clientAt(host_, sim::testing::testPortmapperPort(), PMAPPROG, PMAPVERS, false);
  ASSERT_NE(client, nullptr);
  pmaplist* list = nullptr;
  ASSERT_EQ(clnt_call(client.get(), PMAPPROC_DUMP, reinterpret_cast<xdrproc_t>(xdrNothing), nullptr,
                      reinterpret_cast<xdrproc_t>(xdr_pmaplist), reinterpret_cast<char*>(&list),
                      kCallTimeout),
            RPC_SUCCESS);
  bool found = false;
  for (pmaplist* entry = list; entry; entry = entry->pml_next) {
    const pmap& m = entry->pml_map;
    found = found || (m.pm_prog == DEVICE_CORE && m.pm_vers == 1 && m.pm_prot == IPPROTO_TCP &&
                      m.pm_port == server_->port());
  }
  EXPECT_TRUE(found);
  freeResult(xdr_pmaplist, list);
}

TEST_F(Vxi11Portmapper, RpcbindGetAddrOverUdpAndTcp) {
  for (bool udp : {true, false}) {
    for (rpcproc_t procedure : {RPCBPROC_GETADDR, RPCBPROC_GETVERSADDR}) {
      SCOPED_TRACE(std::string(udp ? "udp" : "tcp") + " procedure " + std::to_string(procedure));
      ClientPtr client =
          clientAt(host_, sim::testing::testPortmapperPort(), RPCBPROG, RPCBVERS4, udp);
      ASSERT_NE(client, nullptr);
      struct Case {
        rpcprog_t program;
        const char* netid;
        std::string address;
      };
      for (const Case& c : {Case{DEVICE_CORE, "tcp", universalAddress(server_->port())},
                            Case{DEVICE_CORE, "udp", ""}, Case{0x20000000, "tcp", ""}}) {
        rpcb query{c.program, 1, const_cast<char*>(c.netid), const_cast<char*>(""),
                   const_cast<char*>("")};
        char* address = nullptr;
        ASSERT_EQ(rpcCall(client.get(), procedure, xdr_rpcb, query, xdr_wrapstring, address),
                  RPC_SUCCESS);
        EXPECT_EQ(std::string(address ? address : "<null>"), c.address) << c.netid;
        freeResult(xdr_wrapstring, address);
      }
    }
  }
}

TEST_F(Vxi11Portmapper, UnsupportedVersionIsRefused) {
  ClientPtr client = clientAt(host_, sim::testing::testPortmapperPort(), PMAPPROG, 5, true);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(clnt_call(client.get(), 0, reinterpret_cast<xdrproc_t>(xdrNothing), nullptr,
                      reinterpret_cast<xdrproc_t>(xdrNothing), nullptr, kCallTimeout),
            RPC_PROGVERSMISMATCH);
}

// ---- third-party client ------------------------------------------------------------------

// lxi asks the portmapper on port 111, so this one needs root.
class Vxi11ThirdParty : public ServerFixture {
 protected:
  Vxi11ThirdParty() : ServerFixture("127.0.0.44") {}
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "lxi asks the portmapper on port 111, which needs root";
    server_ = sim::startVxi11Server(sim_, host_, 0, true, sim::kStandardPortmapperPort);
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
};

TEST_F(Vxi11ThirdParty, LxiScpiIdn) {
  if (std::system("command -v lxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "lxi is not installed";
  // `timeout` bounds the run should the tool hang.
  std::string command = "timeout 30 lxi scpi --address " + host_ + " --timeout 5 '*IDN?' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find(kIdnPrefix), std::string::npos) << output;
}

}  // namespace
