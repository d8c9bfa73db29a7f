// Captures what the console printed while it lives.
#pragma once

#include <mutex>
#include <string>

#include "platform/console.h"

namespace tav::test {

class ConsoleCapture : public console::Sink {
 public:
  ConsoleCapture();
  ~ConsoleCapture() override;
  void write(int stream, std::string_view text) override;
  std::string out() const;
  std::string err() const;

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
};

}  // namespace tav::test
