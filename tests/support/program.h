// Starts the built program (or any executable) as a child process with its own environment,
// collects its standard output and error, and ends it by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

// The program built next to the tests (set by CMake).
std::filesystem::path program_path();

// Every process that descends from `root` (children, their children, ...), read from /proc;
// processes that end while it is read are left out, and none of the root's is missed.
std::vector<pid_t> descendants(pid_t root);

class Program {
 public:
  // `env` entries replace or add to the test's own environment; an empty value removes one.
  // With `own_group` the process leads a process group of its own, which its children join.
  Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, bool own_group = false);
  ~Program();  // kills the process if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

  // Waits until standard output (or error) holds `text`, the process ended, or the time-out.
  bool wait_for_out(const std::string& text, std::chrono::milliseconds timeout);
  bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout);
  // The exit status (128 + signal for a signal), or nothing at the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL after `grace`; returns the status.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // SIGKILL at once to the process, its process group (when it leads one) and every process
  // that descends from it, as a power cut ends them all; returns the status. A group the
  // process leads stops before anything else is done.
  int kill_all();

 private:
  bool wait_for(const std::string& text, bool err, std::chrono::milliseconds timeout);
  void reader(int fd, bool err);
  void reap_locked();

  pid_t pid_ = -1;
  bool own_group_ = false;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string out_;
  std::string err_;
  int open_streams_ = 2;
  std::optional<int> status_;
  std::thread out_thread_;
  std::thread err_thread_;
};

}  // namespace tav::test
