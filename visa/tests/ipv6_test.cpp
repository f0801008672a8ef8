// An IPv6 literal in a resource name reaches the instrument over IPv6: a small peer on the IPv6
// loopback answers one query. Skipped where the system has no IPv6 loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "visa.h"

namespace {

TEST(Ipv6, SocketResourceWithALiteralAddressConnectsOverIpv6) {
  // If the socket cannot be created, the system has no IPv6 socket support, and the test is
  // skipped.
  int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) GTEST_SKIP() << "no IPv6 sockets here";
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof sa;
  // The zeroed port makes the kernel pick a free one, and getsockname writes the chosen port back
  // into sa.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no IPv6 loopback here: " << std::strerror(errno);
  }
  const unsigned port = ntohs(sa.sin6_port);

  std::string peerFamily;
  // The peer waits up to 5 s for one connection. It reads byte by byte until a line feed, answers
  // only an exact "*IDN?\n", and records whether the client's address was IPv6.
  std::thread peer([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    int fd = ::accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (fd < 0) return;
    peerFamily = from.ss_family == AF_INET6 ? "IPv6" : "other";
    std::string got;
    char c = 0;
    while (got.find('\n') == std::string::npos && ::read(fd, &c, 1) == 1) got += c;
    if (got == "*IDN?\n") {
      const char reply[] = "V6 LABS,6284,S1,1.0\n";
      [[maybe_unused]] ssize_t n = ::write(fd, reply, sizeof reply - 1);
    }
    ::close(fd);
  });

  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  // The brackets keep the colons of the IPv6 literal apart from the "::" separators of the
  // resource name.
  std::string name = "TCPIP::[::1]::" + std::to_string(port) + "::SOCKET";
  ASSERT_EQ(viOpen(rm, name.c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
  ViChar address[256] = {0};
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, address), VI_SUCCESS);
  // The address attribute holds the literal without its brackets.
  EXPECT_STREQ(address, "::1");
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ViUInt32 count = 0;
  EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &count), VI_SUCCESS);
  ViByte reply[100] = {0};
  // Termination is enabled with its default line feed, so the read ends at the reply's final
  // newline with VI_SUCCESS_TERM_CHAR.
  EXPECT_EQ(viRead(vi, reply, sizeof reply, &count), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), count), "V6 LABS,6284,S1,1.0\n");
  viClose(rm);
  // Closing the resource manager closes vi. The join comes before peerFamily is read so the peer
  // thread's write to it has finished.
  peer.join();
  ::close(listener);
  EXPECT_EQ(peerFamily, "IPv6");
}

}  // namespace
