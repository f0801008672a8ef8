// USB0::vid::pid::serial[::interface]::INSTR: USBTMC instruments through libusb. The framing is
// in usbtmc_framing.cpp; this file finds devices, claims the interface and moves the bytes.
#include <libusb.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instrument_io.h"
#include "usbtmc_framing.h"

namespace visa {
namespace {

constexpr std::uint8_t kClassApplication = 0xFE;
constexpr std::uint8_t kSubclassUsbTmc = 0x03;

// One context for the process; it is never torn down, as sessions may close at exit.
libusb_context* usbContext() {
  static libusb_context* context = [] {
    libusb_context* c = nullptr;
    return libusb_init(&c) == 0 ? c : nullptr;
  }();
  return context;
}

unsigned int milliseconds(Milliseconds timeout) {
  // libusb reads 0 as "no time-out".
  return static_cast<unsigned int>(std::clamp<long long>(timeout.count(), 1, INT_MAX));
}

UsbTransport::Result resultOf(int error) {
  switch (error) {
    case LIBUSB_SUCCESS:
      return UsbTransport::Result::Ok;
    case LIBUSB_ERROR_TIMEOUT:
      return UsbTransport::Result::Timeout;
    case LIBUSB_ERROR_PIPE:
      return UsbTransport::Result::Stall;
    case LIBUSB_ERROR_NO_DEVICE:
      return UsbTransport::Result::NoDevice;
    default:
      return UsbTransport::Result::Error;
  }
}

// The USBTMC interfaces of a device (alternate setting 0), in interface order.
std::vector<UsbTmcInterface> tmcInterfaces(libusb_device* device) {
  std::vector<UsbTmcInterface> found;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 &&
      libusb_get_config_descriptor(device, 0, &config) != 0) {
    return found;
  }
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    if (config->interface[i].num_altsetting < 1) continue;
    const libusb_interface_descriptor& d = config->interface[i].altsetting[0];
    if (d.bInterfaceClass != kClassApplication || d.bInterfaceSubClass != kSubclassUsbTmc) {
      continue;
    }
    UsbTmcInterface t;
    t.number = d.bInterfaceNumber;
    t.protocol = d.bInterfaceProtocol;
    bool haveIn = false, haveOut = false;
    for (int e = 0; e < d.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = d.endpoint[e];
      if ((ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_INTERRUPT &&
          (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN)) {
        t.interruptIn = ep.bEndpointAddress;
        continue;
      }
      if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
        t.bulkIn = ep.bEndpointAddress;
        t.bulkInPacketSize = ep.wMaxPacketSize & 0x7FF;
        haveIn = true;
      } else {
        t.bulkOut = ep.bEndpointAddress;
        haveOut = true;
      }
    }
    if (haveIn && haveOut) found.push_back(t);
  }
  libusb_free_config_descriptor(config);
  return found;
}

std::optional<std::string> stringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
  if (index == 0) return std::nullopt;
  unsigned char text[256];
  int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  if (n <= 0) return std::nullopt;
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
}

class DeviceList {
 public:
  DeviceList() {
    if (libusb_context* c = usbContext()) {
      ssize_t n = libusb_get_device_list(c, &list_);
      count_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }
  ~DeviceList() {
    if (list_ != nullptr) libusb_free_device_list(list_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  libusb_device** begin() const { return list_; }
  libusb_device** end() const { return list_ + count_; }

 private:
  libusb_device** list_ = nullptr;
  std::size_t count_ = 0;
};

class LibusbTransport : public UsbTransport {
 public:
  LibusbTransport(libusb_device_handle* handle, const UsbTmcInterface& interface)
      : handle_(handle), interface_(interface) {}
  ~LibusbTransport() override {
    libusb_release_interface(handle_, interface_.number);  // the kernel driver is re-attached
    libusb_close(handle_);
  }
  LibusbTransport(const LibusbTransport&) = delete;
  LibusbTransport& operator=(const LibusbTransport&) = delete;

  const UsbTmcInterface& interface() const override { return interface_; }

  Result bulkOut(const std::uint8_t* data, std::size_t size, std::size_t& done,
                 Milliseconds timeout) override {
    return bulk(interface_.bulkOut, const_cast<std::uint8_t*>(data), size, done, timeout);
  }

  Result bulkIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                Milliseconds timeout) override {
    return bulk(interface_.bulkIn, data, size, done, timeout);
  }

  Result controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint8_t* data, std::size_t size, std::size_t& done,
                   Milliseconds timeout) override {
    done = 0;
    int n = libusb_control_transfer(handle_, requestType, request, value, index, data,
                                    static_cast<std::uint16_t>(size), milliseconds(timeout));
    if (n < 0) return resultOf(n);
    done = static_cast<std::size_t>(n);
    return Result::Ok;
  }

  Result clearHalt(std::uint8_t endpoint) override {
    return resultOf(libusb_clear_halt(handle_, endpoint));
  }

  Result interruptIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                     Milliseconds timeout) override {
    done = 0;
    if (interface_.interruptIn == 0) return Result::Error;
    int transferred = 0;
    int rc = libusb_interrupt_transfer(handle_, interface_.interruptIn, data,
                                       static_cast<int>(size), &transferred, milliseconds(timeout));
    done = static_cast<std::size_t>(transferred);
    return resultOf(rc);
  }

 private:
  Result bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t size, std::size_t& done,
              Milliseconds timeout) {
    int transferred = 0;
    int rc = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(size), &transferred,
                                  milliseconds(timeout));
    done = static_cast<std::size_t>(transferred);
    return resultOf(rc);
  }

  libusb_device_handle* handle_;
  UsbTmcInterface interface_;
};

std::mutex openerMutex;
UsbTransportOpener& transportOpener() {
  static auto* opener = new UsbTransportOpener;
  return *opener;
}

}  // namespace

void setUsbTransportOpener(UsbTransportOpener opener) {
  std::lock_guard lock(openerMutex);
  transportOpener() = std::move(opener);
}

std::vector<std::string> listUsbTmcResources() {
  std::vector<std::string> resources;
  DeviceList devices;
  for (libusb_device* device : devices) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(device, &desc) != 0) continue;
    std::vector<UsbTmcInterface> interfaces = tmcInterfaces(device);
    if (interfaces.empty()) continue;
    // The serial number needs an open device: one this user may not open is not listed
    // (the udev rule in visa/udev grants access).
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0) continue;
    std::optional<std::string> serial = stringDescriptor(handle, desc.iSerialNumber);
    libusb_close(handle);
    if (!serial || serial->empty()) continue;
    for (const UsbTmcInterface& i : interfaces) {
      char ids[32];
      std::snprintf(ids, sizeof ids, "0x%04X::0x%04X", desc.idVendor, desc.idProduct);
      std::string name = std::string("USB0::") + ids + "::" + *serial;
      if (interfaces.size() > 1) name += "::" + std::to_string(i.number);
      resources.push_back(name + "::INSTR");
    }
  }
  return resources;
}

OpenResult openUsbTmc(const ResourceName& name, Milliseconds timeout) {
  {
    std::lock_guard lock(openerMutex);
    if (UsbTransportOpener& opener = transportOpener()) {
      std::unique_ptr<UsbTransport> transport = opener(name);
      if (!transport) return {VI_ERROR_RSRC_NFOUND, nullptr};
      auto io = std::make_unique<UsbTmcIo>(std::move(transport));
      io->readCapabilities(timeout);
      return {VI_SUCCESS, std::move(io)};
    }
  }
  bool denied = false;
  DeviceList devices;
  for (libusb_device* device : devices) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(device, &desc) != 0 || desc.idVendor != name.vendorId ||
        desc.idProduct != name.productId) {
      continue;
    }
    std::vector<UsbTmcInterface> interfaces = tmcInterfaces(device);
    const UsbTmcInterface* chosen = nullptr;
    for (const UsbTmcInterface& i : interfaces) {
      if (name.usbInterface < 0 || i.number == name.usbInterface) {
        chosen = &i;
        break;
      }
    }
    if (chosen == nullptr) continue;
    libusb_device_handle* handle = nullptr;
    int rc = libusb_open(device, &handle);
    if (rc != 0) {
      denied = denied || rc == LIBUSB_ERROR_ACCESS;
      continue;
    }
    std::optional<std::string> serial = stringDescriptor(handle, desc.iSerialNumber);
    // Resource names are case-insensitive, serial numbers included.
    if (!serial || strcasecmp(serial->c_str(), name.serial.c_str()) != 0) {
      libusb_close(handle);
      continue;
    }
    // The usbtmc kernel module usually holds the interface; it gets it back on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    rc = libusb_claim_interface(handle, chosen->number);
    if (rc != 0) {
      libusb_close(handle);
      if (rc == LIBUSB_ERROR_ACCESS) return {VI_ERROR_NPERMISSION, nullptr};
      if (rc == LIBUSB_ERROR_BUSY) return {VI_ERROR_RSRC_BUSY, nullptr};
      return {VI_ERROR_IO, nullptr};
    }
    UsbTmcIo::DeviceNames names;
    names.manufacturer = stringDescriptor(handle, desc.iManufacturer).value_or("");
    names.model = stringDescriptor(handle, desc.iProduct).value_or("");
    auto io = std::make_unique<UsbTmcIo>(std::make_unique<LibusbTransport>(handle, *chosen));
    io->setDeviceNames(std::move(names));
    io->readCapabilities(timeout);
    return {VI_SUCCESS, std::move(io)};
  }
  return {denied ? VI_ERROR_NPERMISSION : VI_ERROR_RSRC_NFOUND, nullptr};
}

}  // namespace visa
