// Launching and ending the program under test.
#include "program_launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#ifndef TAV_PROGRAM_PATH
#error "TAV_PROGRAM_PATH must name the built program"
#endif

namespace tav::test {
namespace {

// Runs the built program as a child process whose output goes to two files in a temporary folder,
// which out() and err() read back. The constructor forks and returns without waiting for the
// program to be ready, so a test calls wait_for_port() before it connects. The reaped_ flag, set
// by running(), tells the destructor whether there is still a process to end.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ProgramLauncher::ProgramLauncher() {
  const std::string out = (dir_.path() / "stdout.txt").string();
  const std::string err = (dir_.path() / "stderr.txt").string();
  const std::string data = (dir_.path() / "data").string();
  std::filesystem::create_directories(data);
  pid_ = ::fork();
  // The child changes its own environment and output, leaving the test process as it was. If the
  // program cannot be started, the child exits with 127 at once, which running() sees as an ended
  // program.
  if (pid_ == 0) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl(TAV_PROGRAM_PATH, TAV_PROGRAM_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

ProgramLauncher::~ProgramLauncher() {
  // Once reaped, the process id may belong to another process, so it must not be signalled.
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool ProgramLauncher::running() {
  if (reaped_) return false;
  // An ended child can be reaped just once, so the flag keeps the answer for later calls.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

bool ProgramLauncher::wait_for_port(uint16_t port, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    // Ends the wait early when the program has died, instead of using up the whole time.
    if (!running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ProgramLauncher::out() const { return read_file(dir_.path() / "stdout.txt"); }
std::string ProgramLauncher::err() const { return read_file(dir_.path() / "stderr.txt"); }

}  // namespace tav::test
