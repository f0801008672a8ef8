// VISA resource names: parsing and the canonical form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace visa {

enum class Interface { Tcpip, Usb, Gpib };

enum class TcpipKind {
  Vxi11,   // TCPIP::host[::inst0]::INSTR
  Hislip,  // TCPIP::host::hislip0[,port]::INSTR
  Socket,  // TCPIP::host::port::SOCKET
};

// What a VXI-11 gateway's device name stands for.
enum class GatewayDevice { None, Gpib, Usb };

struct ResourceName {
  Interface interface = Interface::Tcpip;
  int board = 0;
  // TCP/IP
  TcpipKind tcpipKind = TcpipKind::Vxi11;
  std::string host;        // an IPv6 literal without its brackets ("::1")
  std::string deviceName;  // "inst0", "hislip0", a gateway's "gpib0,22" or "usb0[...]", ...
  std::uint16_t port = 0;  // SOCKET port, or the HiSLIP port (default 4880)
  GatewayDevice gateway = GatewayDevice::None;  // its GPIB or USB fields below are filled
  // USB (also a gateway's "usb0[VID::PID::SERIAL[::INTERFACE]]" device)
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;
  int usbInterface = -1;  // -1: not given
  // GPIB (also a gateway's "gpibN,PRIMARY[,SECONDARY]" device)
  int primary = 0;
  int secondary = -1;  // -1: none

  // "TCPIP0::127.0.0.2::inst0::INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR", "GPIB0::22::INSTR".
  std::string canonical() const;
};

// Case-insensitive, as VISA does. nullopt: the name is invalid (VI_ERROR_INV_RSRC_NAME).
std::optional<ResourceName> parseResourceName(std::string_view text);

}  // namespace visa
