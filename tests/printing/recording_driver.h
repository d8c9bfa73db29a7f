// A printer connection in memory: records each write and can fail on a chosen call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "printing/printer_driver.h"

namespace tav::test {

class RecordingDriver : public printing::PrinterDriver {
 public:
  std::vector<std::string> writes;
  int flushes = 0;
  std::optional<size_t> fail_write_at;  // index of the write that fails
  bool fail_flush = false;

  Result<void> write(std::span<const uint8_t> bytes) override {
    if (fail_write_at && writes.size() == *fail_write_at) return printing::io_error("Broken pipe");
    writes.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return success();
  }
  Result<void> flush() override {
    ++flushes;
    if (fail_flush) return printing::io_error("flush failed");
    return success();
  }
  std::string all() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
};

}  // namespace tav::test
