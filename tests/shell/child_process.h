// Starting the built program for a test: its environment, its output to a file, a bounded
// wait for its exit, and its end by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tav::test {

class ChildProcess {
 public:
  // Starts `argv` with the current environment plus `env` (which wins), standard output and
  // standard error to `output`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& output);
  ~ChildProcess();  // ends the process if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status, or none when it still runs after `limit` (or was killed by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace tav::test
