// USB on libusb-1.0: printer-class enumeration with strings, and claimed bulk printers.
#include "platform/usb.h"

#include <libusb-1.0/libusb.h>

namespace tav::platform {
namespace {

constexpr uint8_t kPrinterClass = 7;
// Applies to each string request, so a silent device holds up the listing for at most this long
// per request.
constexpr unsigned kStringTimeoutMs = 3000;

// A libusb session. A non-zero rc means that init failed, and then there is nothing to exit. It
// must outlive every device list and handle made from it.
struct Context {
  libusb_context* ctx = nullptr;
  int rc = 0;
  Context() { rc = libusb_init(&ctx); }
  ~Context() {
    if (rc == 0) libusb_exit(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// The device list of a session; a negative count is libusb's error code. Freeing it also drops its
// reference to each device, so a device pointer taken from it is good only while the list lives,
// unless a handle was opened on it.
struct DeviceList {
  libusb_device** list = nullptr;
  ssize_t count = 0;
  explicit DeviceList(libusb_context* ctx) { count = libusb_get_device_list(ctx, &list); }
  ~DeviceList() {
    if (count >= 0) libusb_free_device_list(list, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
};

Error usb_error(int rc) { return Error(libusb_strerror(static_cast<libusb_error>(rc))); }

// Device class 7, or class 7 in any alternate setting of the active configuration. None when
// the device cannot be examined.
std::optional<bool> is_printer(libusb_device* dev, const libusb_device_descriptor& d) {
  // The device's own class settles it without reading the configuration.
  if (d.bDeviceClass == kPrinterClass) return true;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(dev, &config) != 0) return std::nullopt;
  bool found = false;
  for (uint8_t i = 0; i < config->bNumInterfaces && !found; ++i) {
    const libusb_interface& itf = config->interface[i];
    for (int a = 0; a < itf.num_altsetting && !found; ++a) {
      found = itf.altsetting[a].bInterfaceClass == kPrinterClass;
    }
  }
  // `found` is a plain copy, so nothing points into the configuration once it is freed.
  libusb_free_config_descriptor(config);
  return found;
}

// Reads string descriptor `index` in language `lang`; index 0 with language 0 gives the list of
// languages. None when the transfer fails.
std::optional<std::vector<uint8_t>> read_descriptor(libusb_device_handle* h, uint8_t index,
                                                    uint16_t lang) {
  // A descriptor states its length in one byte, so 255 bytes hold the longest.
  std::vector<uint8_t> buf(255);
  // A standard device-to-host request, 6 being GET_DESCRIPTOR. The value holds the type, 3 for
  // strings, in its high byte and the index in its low one: index 2 gives 0x0302.
  int n = libusb_control_transfer(h, 0x80, 6, static_cast<uint16_t>(0x0300 | index), lang,
                                  buf.data(), static_cast<uint16_t>(buf.size()), kStringTimeoutMs);
  if (n < 0) return std::nullopt;
  // Cut to what arrived, because the parsers compare the descriptor's stated length with the size
  // of the reply.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::optional<std::string> read_string(libusb_device_handle* h, uint8_t index, uint16_t lang) {
  // Index 0 in a device descriptor means that there is no such string; asking for it would fetch
  // the language list.
  if (index == 0) return std::nullopt;
  auto reply = read_descriptor(h, index, lang);
  if (!reply) return std::nullopt;
  return parse_string_descriptor(*reply);
}

// Takes over the session, the open handle and the claimed interface from open_printer(), and
// undoes those steps in reverse order.
class LibusbPrinter : public UsbPrinterHandle {
 public:
  LibusbPrinter(std::unique_ptr<Context> ctx, libusb_device_handle* h, int interface,
                uint8_t out_endpoint, bool reattach)
      : ctx_(std::move(ctx)),
        h_(h),
        interface_(interface),
        out_(out_endpoint),
        reattach_(reattach) {}
  ~LibusbPrinter() override {
    // The interface must be released before the kernel's driver can take it back, and both steps
    // need the open handle. The session ends last, when ctx_ is destroyed after this body.
    libusb_release_interface(h_, interface_);
    if (reattach_) libusb_attach_kernel_driver(h_, interface_);
    libusb_close(h_);
  }

  Result<void> bulk_write(std::span<const uint8_t> bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      int sent = 0;
      // At most 1 MiB per transfer, which also keeps the length within an int: 2.5 MiB goes out as
      // 1, 1 and 0.5 MiB.
      int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20));
      // libusb uses one pointer type for both directions, hence the cast; an OUT transfer only
      // reads the buffer. The final 0 means no time-out.
      int rc = libusb_bulk_transfer(h_, out_, const_cast<uint8_t*>(bytes.data() + done), chunk,
                                    &sent, 0);
      if (rc != 0) return usb_error(rc);
      // A transfer that succeeds without moving a byte would otherwise keep the loop going
      // forever.
      if (sent <= 0) return Error("the device took no bytes");
      done += static_cast<size_t>(sent);
    }
    return success();
  }

 private:
  std::unique_ptr<Context> ctx_;
  libusb_device_handle* h_;
  int interface_;
  uint8_t out_;
  bool reattach_;
};

class LibusbUsb : public Usb {
 public:
  Result<std::vector<UsbPrinterDevice>> list_printers() override {
    Context c;
    if (c.rc != 0) return usb_error(c.rc);
    // Declared after the session, so it is freed before the session ends.
    DeviceList devices(c.ctx);
    if (devices.count < 0) return usb_error(static_cast<int>(devices.count));
    std::vector<UsbPrinterDevice> out;
    for (ssize_t i = 0; i < devices.count; ++i) {
      libusb_device* dev = devices.list[i];
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(dev, &d) != 0) continue;
      // The comparison leaves out both false and none, so a device that could not be examined is
      // skipped like one that is not a printer.
      if (is_printer(dev, d) != true) continue;
      UsbPrinterDevice entry;
      entry.bus_number = libusb_get_bus_number(dev);
      entry.device_address = libusb_get_device_address(dev);
      entry.vendor_id = d.idVendor;
      entry.product_id = d.idProduct;
      libusb_device_handle* h = nullptr;
      if (libusb_open(dev, &h) != 0) {
        // The device stays in the list with its ids and its place on the bus; only its strings are
        // missing.
        entry.strings = UsbStrings::kCannotOpen;
        out.push_back(std::move(entry));
        continue;
      }
      auto langs_reply = read_descriptor(h, 0, 0);
      auto langs = langs_reply ? parse_language_list(*langs_reply) : std::nullopt;
      if (!langs || langs->empty()) {
        entry.strings = UsbStrings::kNoLanguages;
      } else {
        // The first language the device names serves for all three strings.
        uint16_t lang = langs->front();
        entry.manufacturer = read_string(h, d.iManufacturer, lang);
        entry.product = read_string(h, d.iProduct, lang);
        entry.serial_number = read_string(h, d.iSerialNumber, lang);
      }
      libusb_close(h);
      out.push_back(std::move(entry));
    }
    return out;
  }

  Result<std::unique_ptr<UsbPrinterHandle>> open_printer(uint16_t vendor_id,
                                                         uint16_t product_id) override {
    auto c = std::make_unique<Context>();
    if (c->rc != 0) return usb_error(c->rc);
    libusb_device_handle* h = nullptr;
    {
      // The block frees the list as soon as the device is open; the handle holds its own reference
      // to the device.
      DeviceList devices(c->ctx);
      if (devices.count < 0) return usb_error(static_cast<int>(devices.count));
      libusb_device* match = nullptr;
      for (ssize_t i = 0; i < devices.count && match == nullptr; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(devices.list[i], &d) == 0 && d.idVendor == vendor_id &&
            d.idProduct == product_id) {
          match = devices.list[i];
        }
      }
      if (match == nullptr) return Error("USB device not found");
      int rc = libusb_open(match, &h);
      if (rc != 0) return usb_error(rc);
    }
    libusb_config_descriptor* config = nullptr;
    int rc = libusb_get_active_config_descriptor(libusb_get_device(h), &config);
    if (rc != 0) {
      libusb_close(h);
      return usb_error(rc);
    }
    // Checked first, because the lines below read the first alternate setting of the first
    // interface.
    if (config->bNumInterfaces == 0 || config->interface[0].num_altsetting == 0) {
      libusb_free_config_descriptor(config);
      libusb_close(h);
      return Error("no suitable interface number found for USB device");
    }
    const libusb_interface_descriptor& itf = config->interface[0].altsetting[0];
    // The number and the endpoint addresses are copied out, since `itf` points into the
    // configuration that is freed before they are used.
    int number = itf.bInterfaceNumber;
    std::optional<uint8_t> out_ep, in_ep;
    for (uint8_t e = 0; e < itf.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = itf.endpoint[e];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      // The top bit of an endpoint address is its direction: 0x81 is IN, 0x02 is OUT. With several
      // bulk endpoints in one direction, the last one is kept.
      if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
        in_ep = ep.bEndpointAddress;
      } else {
        out_ep = ep.bEndpointAddress;
      }
    }
    libusb_free_config_descriptor(config);
    // The IN endpoint is only required to exist; the handle is given the OUT address alone.
    if (!out_ep || !in_ep) {
      libusb_close(h);
      return Error("no suitable input or output endpoints found for USB device");
    }
    // The kernel's printer driver holds the interface of every attached printer.
    bool reattach = false;
    // Only a clear yes leads to a detach. Any other answer, an error included, goes on to the
    // claim, which reports its own failure.
    if (libusb_kernel_driver_active(h, number) == 1) {
      rc = libusb_detach_kernel_driver(h, number);
      if (rc != 0) {
        libusb_close(h);
        return usb_error(rc);
      }
      // Remembered so that the driver gets the interface back, either when the claim fails or when
      // the handle is released.
      reattach = true;
    }
    rc = libusb_claim_interface(h, number);
    if (rc != 0) {
      if (reattach) libusb_attach_kernel_driver(h, number);
      libusb_close(h);
      return usb_error(rc);
    }
    // The session moves into the handle, because it has to last as long as the open device.
    return std::unique_ptr<UsbPrinterHandle>(
        new LibusbPrinter(std::move(c), h, number, *out_ep, reattach));
  }
};

}  // namespace

Usb& system_usb() {
  static LibusbUsb usb;
  return usb;
}

}  // namespace tav::platform
