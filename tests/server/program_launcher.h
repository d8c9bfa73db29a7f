// Starts the built program with a private data folder and ends it by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tav::test {

class ProgramLauncher {
 public:
  ProgramLauncher();  // starts build/src/main/tavolerina with XDG_DATA_HOME in a TempDir
  ~ProgramLauncher();  // SIGTERM, then SIGKILL after 5 s
  ProgramLauncher(const ProgramLauncher&) = delete;
  ProgramLauncher& operator=(const ProgramLauncher&) = delete;

  // Waits until 127.0.0.1:`port` accepts or the program has ended; true when it accepts.
  bool wait_for_port(uint16_t port, std::chrono::milliseconds wait = std::chrono::seconds(20));
  bool running();
  std::string out() const;
  std::string err() const;
  const std::filesystem::path& data_home() const { return dir_.path(); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace tav::test
