// Console capture for in-process tests.
#include "support/console_capture.h"

namespace tav::test {

// Stands in as the console's sink while it lives and sorts text under one mutex: stream 2 to the
// error text, any other to the output.
ConsoleCapture::ConsoleCapture() { console::set_sink(this); }
// Leaves no sink set, whatever was set before.
ConsoleCapture::~ConsoleCapture() { console::set_sink(nullptr); }

void ConsoleCapture::write(int stream, std::string_view text) {
  std::lock_guard lock(mutex_);
  (stream == 2 ? err_ : out_).append(text);
}

std::string ConsoleCapture::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}
std::string ConsoleCapture::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

}  // namespace tav::test
