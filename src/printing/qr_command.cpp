// The five-part ESC/POS QR code command.
#include "printing/qr_command.h"

#include <algorithm>

#include "printing/printer_driver.h"

namespace tav::printing {

Result<void> append_qr_command(const QrCode& qr, std::string& out) {
  const std::string& data = qr.content;  // sent as UTF-8, not in the code page
  if (data.size() >= kQrDataLimit) {
    return input_error("QR code data is too long (" + std::to_string(data.size()) +
                       "), its length should be smaller than 7090");
  }
  uint8_t module = std::min<uint8_t>(qr.size.value_or(4), 15);
  size_t stored = data.size() + 3;
  // Model 1 rather than 2: the symbol every ticket so far has carried.
  out.append("\x1D\x28\x6B\x04\x00\x31\x41\x31\x00", 9);
  out.append("\x1D\x28\x6B\x03\x00\x31\x43", 7);
  out.push_back(static_cast<char>(module));
  out.append("\x1D\x28\x6B\x03\x00\x31\x45\x31", 8);
  out.append("\x1D\x28\x6B", 3);
  out.push_back(static_cast<char>(stored & 0xFF));
  out.push_back(static_cast<char>(stored >> 8));
  out.append("\x31\x50\x30", 3);
  out.append(data);
  out.append("\x1D\x28\x6B\x03\x00\x31\x51\x30", 8);
  return success();
}

}  // namespace tav::printing
