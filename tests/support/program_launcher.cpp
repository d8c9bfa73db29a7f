// Launching the program under test and waiting for its port.
#include "support/program_launcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tav::test {

// Starts the built program on a data folder of its own and polls loopback until the program
// accepts a connection. The constructor creates the folder before the start, since its path goes
// to the child in XDG_DATA_HOME. The port wait also watches the child, so it ends early once the
// program has exited. An empty display variable counts as unset.
bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

ProgramLauncher::ProgramLauncher(const std::string& ulimit_options) : data_(dir_.path() / "data") {
  std::filesystem::create_directories(data_);
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", data_.string()}};
  if (ulimit_options.empty()) {
    // With "-Sn 1024" the shell runs ulimit -Sn 1024 && exec "$0". The path arrives as $0, so
    // blanks in it need no escaping, and a refused limit keeps the program from starting.
    program_ = std::make_unique<Program>(program_path(), std::vector<std::string>{}, env);
  } else {
    // exec keeps the shell's process id, so the program is still ended by it.
    program_ = std::make_unique<Program>(
        "/bin/sh",
        std::vector<std::string>{"-c", "ulimit " + ulimit_options + " && exec \"$0\"",
                                 program_path().string()},
        env);
  }
}

bool wait_for_port(Program& program, uint16_t port, std::chrono::milliseconds wait) {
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
    // A zero time-out checks just once for an exit.
    if (program.wait_exit(std::chrono::milliseconds(0))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace tav::test
