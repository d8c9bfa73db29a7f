// The built program with a private data folder, and a wait for its local API port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/program.h"
#include "support/temp_dir.h"

namespace tav::test {

// Whether there is a display (X or Wayland) for the program's window: without one the program
// ends at start-up, and the tests that talk to it have nothing to test.
bool display_available();

// Waits until 127.0.0.1:`port` accepts or `program` has ended; true when it accepts.
bool wait_for_port(Program& program, uint16_t port,
                   std::chrono::milliseconds wait = std::chrono::seconds(20));

class ProgramLauncher {
 public:
  // The program with XDG_DATA_HOME in a TempDir; ended by id when dropped. `ulimit_options`
  // (for example "-Sn 1024") start it through the shell's ulimit with those limits.
  explicit ProgramLauncher(const std::string& ulimit_options = "");
  const std::filesystem::path& data_dir() const { return data_; }

  bool wait_for_port(uint16_t port, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    return test::wait_for_port(*program_, port, wait);
  }
  bool running() { return !program_->wait_exit(std::chrono::milliseconds(0)).has_value(); }
  pid_t pid() const { return program_->pid(); }
  std::string out() const { return program_->out(); }
  std::string err() const { return program_->err(); }
  // Waits until standard output (or error) holds `text`, or the program ended and both pipes
  // are drained, or the time-out; true when the text is there.
  bool wait_for_out(const std::string& text, std::chrono::milliseconds timeout) {
    return program_->wait_for_out(text, timeout);
  }
  bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout) {
    return program_->wait_for_err(text, timeout);
  }

 private:
  TempDir dir_;
  std::filesystem::path data_;
  std::unique_ptr<Program> program_;
};

}  // namespace tav::test
