// The VXI-11 interrupt channel is an RPC server run by the client: the instrument connects to it
// after create_intr_chan and calls device_intr_srq there for each service request. One per
// session that has service requests enabled.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace visa {

class Vxi11InterruptServer {
 public:
  // Listens on `address` (the local address of the link's core connection, which the instrument
  // can reach), on a port the system chooses. Null when no socket or thread could be had.
  static std::unique_ptr<Vxi11InterruptServer> start(in_addr address,
                                                     std::function<void()> onServiceRequest);
  ~Vxi11InterruptServer();
  Vxi11InterruptServer(const Vxi11InterruptServer&) = delete;
  Vxi11InterruptServer& operator=(const Vxi11InterruptServer&) = delete;

  std::uint32_t hostAddress() const;  // host byte order, as create_intr_chan wants it
  std::uint16_t port() const;

  struct State;

 private:
  explicit Vxi11InterruptServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace visa
