// Test material for the update tests: the signed files the build made, the fake msiexec and
// the HTTPS server.
#include "support/update_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

// Sets up, once per test process, what the update tests run against: a private copy of the signed
// files, a fake msiexec at the front of PATH, and a Python HTTPS server that reports its port on
// standard output. The first call of update_material() builds all this and later calls share it,
// including the two log files, so tests clear those between them. The environment is changed
// before the server starts, because children inherit it. The listening and closed ports at the end
// stand apart from this material.
extern char** environ;

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program found through PATH, with input and errors on /dev/null and output on out_fd, or
// on /dev/null when that is negative. Returns -1 when the start fails. The dup2 copy on descriptor
// 1 loses the close-on-exec flag, so a pipe opened with O_CLOEXEC still reaches the child there.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

// The server: started once, ended by its id when the test program ends.
struct Server {
  pid_t pid = -1;
  ~Server() {
    // The check matters: kill with -1 would signal every process the user may signal. Waiting
    // after it makes sure the server is gone before its folder is removed.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct Material {
  TempDir root;  // first, so it goes last: after the server that serves from it
  UpdateMaterial m;
  Server server;
  bool ok = false;
  std::string failure;

  // ok turns true only at the very end, once the port is known, so each early return leaves the
  // material marked as failed.
  void build() {
    const fs::path& base = root.path();
    m.dir = base / "files";
    m.fake_bin = base / "bin";
    m.temp_dir = base / "run";
    fs::create_directory(m.fake_bin);
    ::mkdir(m.temp_dir.c_str(), 0700);
    m.ca = m.dir / "ca.pem";
    m.msiexec_log = base / "msiexec.log";
    m.server_log = base / "server.log";

    // The build made the keys and signed files once; each process serves a copy of its own, so
    // that nothing a test does beside them reaches another test program.
    std::error_code ec;
    // Without the recursive option only the files directly in the folder are copied, not its
    // subfolders.
    fs::copy(TAV_UPDATE_FILES, m.dir, ec);
    if (ec || !fs::exists(m.dir / "signed.msi")) {
      failure = "no signed files in " + std::string(TAV_UPDATE_FILES) + " (made by the build)" +
                (ec ? ": " + ec.message() : "");
      return;
    }

    // The fake installer records its arguments and what it inherited, then ends.
    write_text(m.fake_bin / "msiexec",
               "#!/bin/sh\n"
               "log=\"" +
                   m.msiexec_log.string() +
                   "\"\n"
                   "{ for a in \"$@\"; do echo \"arg $a\"; done\n"
                   "  for fd in /proc/$$/fd/*; do echo \"fd ${fd##*/} $(readlink \"$fd\")\"; done\n"
                   "} > \"$log.tmp\"\n"
                   "mv \"$log.tmp\" \"$log\"\n");
    // The script must be executable to be found and run through PATH.
    fs::permissions(m.fake_bin / "msiexec", fs::perms::owner_all);

    ::setenv("XDG_RUNTIME_DIR", m.temp_dir.c_str(), 1);
    // In front, so that this msiexec is found before any other; the rest stays because python3 and
    // the script's own tools are looked up there.
    std::string path = m.fake_bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    // Only loopback is ever asked; a proxy from the environment must not take part.
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    fs::path script = fs::path(TAV_UPDATE_TEST_DIR) / "https_server.py";
    server.pid = spawn({"python3", script.string(), m.dir.string(), (m.dir / "server.pem").string(),
                        (m.dir / "server.key").string(), m.server_log.string()},
                       m.dir, fds[1]);
    ::close(fds[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The line may come in pieces, so reading goes on to the newline. The parent's write end is
    // closed by now, so a server that dies gives end of file and ends the loop well before the 60
    // seconds.
    while (server.pid > 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (line.rfind("PORT ", 0) != 0) {
      failure = "the test HTTPS server did not start";
      return;
    }
    // "PORT 8443" followed by a newline leaves "8443" and the newline; stoi stops at the latter.
    m.port = std::stoi(line.substr(5));
    ok = true;
  }
};

}  // namespace

// The path must bring its own leading slash.
std::string UpdateMaterial::url(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(port) + path;
}

std::vector<std::string> UpdateMaterial::server_requests() const {
  std::vector<std::string> lines;
  std::ifstream f(server_log);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

// An old msiexec log would make wait_for_msiexec return at once with the lines of an earlier run.
// A log that does not exist is no error.
void UpdateMaterial::clear_logs() const {
  std::error_code ec;
  fs::remove(msiexec_log, ec);
  fs::remove(server_log, ec);
}

const UpdateMaterial& update_material() {
  // Both statics are initialised once, even with several threads, and the material is destroyed at
  // exit, which ends the server. The check below runs at every call, so each test that uses failed
  // material is marked as failed.
  static Material* material = [] {
    static Material mat;
    mat.build();
    return &mat;
  }();
  if (!material->ok) ADD_FAILURE() << "update test material: " << material->failure;
  return material->m;
}

// The fake msiexec renames its log into place when complete, so a log that exists is never half
// written. At the limit the result is empty.
std::vector<std::string> wait_for_msiexec(std::chrono::milliseconds limit) {
  const auto& m = update_material();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(m.msiexec_log) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::vector<std::string> lines;
  std::ifstream f(m.msiexec_log);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

// The port in the address stays 0, so the kernel picks a free one, which getsockname then reads
// back.
int bound_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// Nothing here accepts: the kernel completes the connection, and the client then waits for an
// answer that does not come.
SilentListener::SilentListener() {
  fd_ = bound_socket(port_);
  ::listen(fd_, 16);
}

SilentListener::~SilentListener() { ::close(fd_); }

// The port was free a moment ago and nothing listens on it after the close, so connecting is
// refused unless another process takes it meanwhile.
int closed_port() {
  int port = 0;
  ::close(bound_socket(port));
  return port;
}

}  // namespace tav::test
