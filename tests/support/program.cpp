// Child processes for black-box tests.
#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

extern char** environ;

namespace tav::test {

std::filesystem::path program_path() { return TAV_PROGRAM_PATH; }

Program::Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, bool own_group)
    : own_group_(own_group) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty())
      merged.erase(k);
    else
      merged[k] = v;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{exe.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  out_thread_ = std::thread(&Program::reader, this, out_pipe[0], false);
  err_thread_ = std::thread(&Program::reader, this, err_pipe[0], true);
}

Program::~Program() {
  if (pid_ > 0) stop(std::chrono::milliseconds(2000));
  if (out_thread_.joinable()) out_thread_.join();
  if (err_thread_.joinable()) err_thread_.join();
}

void Program::reader(int fd, bool err) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    (err ? err_ : out_).append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  --open_streams_;
  cv_.notify_all();
}

std::string Program::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Program::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

void Program::reap_locked() {
  if (status_ || pid_ <= 0) return;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
}

bool Program::wait_for(const std::string& text, bool err, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if ((err ? err_ : out_).find(text) != std::string::npos) return true;
    reap_locked();
    if (status_ && open_streams_ == 0) return false;
    if (cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(50))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      return (err ? err_ : out_).find(text) != std::string::npos;
    }
  }
}

bool Program::wait_for_out(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for(text, false, timeout);
}

bool Program::wait_for_err(const std::string& text, std::chrono::milliseconds timeout) {
  return wait_for(text, true, timeout);
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    reap_locked();
    if (status_) {
      // Let the readers drain what the process wrote before it ended.
      cv_.wait_until(lock, deadline, [&] { return open_streams_ == 0; });
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

int Program::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  {
    std::lock_guard lock(mutex_);
    reap_locked();
    if (!status_) ::kill(pid_, SIGTERM);
  }
  auto st = wait_exit(grace);
  if (!st) {
    ::kill(pid_, SIGKILL);
    st = wait_exit(std::chrono::seconds(10));
  }
  return st.value_or(-1);
}

namespace {

// The parent of a process from its /proc stat line; none when the process is gone (it may end
// between the listing and the read, or during the read).
std::optional<pid_t> parent_of(const std::string& pid) {
  int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[1024];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view stat(buf, static_cast<size_t>(n));
  // The command name in parentheses may hold blanks: the fields after it start past ')'.
  auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 5 > stat.size()) return std::nullopt;
  // ") S 1234 ...": the state, then the parent.
  std::string_view rest = stat.substr(close + 4);
  pid_t parent = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (ec != std::errc{} || end == rest.data()) return std::nullopt;
  return parent;
}

}  // namespace

// Every process below `root`, read from /proc: (pid, parent) pairs walked from the root. Any
// process on the machine may end while /proc is listed: one that is gone is not there, and a
// listing cut short by an error is taken again, so that none of the root's is missed.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (int attempt = 0; attempt < 5; ++attempt) {
    children.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (auto parent = parent_of(name)) {
        children[*parent].push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
      }
    }
    if (!ec) break;
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children[p]) {
      found.push_back(c);
      todo.push_back(c);
    }
  }
  return found;
}

int Program::kill_all() {
  if (pid_ <= 0) return -1;
  {
    std::lock_guard lock(mutex_);
    reap_locked();
    if (!status_) {
      // The group stops at once, so that the moment of the kill is this one and not the end of
      // the reading of /proc below; its processes' children are all gathered before any ends
      // (an ended parent's children would no longer be found below it), then all end together.
      if (own_group_) ::kill(-pid_, SIGSTOP);
      std::vector<pid_t> below = descendants(pid_);
      if (own_group_) ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      for (pid_t p : below) ::kill(p, SIGKILL);
    }
  }
  return wait_exit(std::chrono::seconds(10)).value_or(-1);
}

}  // namespace tav::test
