// The five-part ESC/POS QR code command.
#pragma once

#include <string>

#include "platform/result.h"
#include "printing/ticket_model.h"

namespace tav::printing {

inline constexpr size_t kQrDataLimit = 7090;  // data of this many bytes or more cannot be stored

// Appends model, module size, error correction M, store and print to `out`.
Result<void> append_qr_command(const QrCode& qr, std::string& out);

}  // namespace tav::printing
