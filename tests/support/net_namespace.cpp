// Private network namespaces through the ip tool; entering one with setns.
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errno_error.h"
#include "support/program.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// Creates a named Linux network namespace by running the ip tool, and moves single threads into it
// and back. The constructor stops at the first step that fails and leaves its text in failure_,
// which ok() and enter() check. enter() hands the thread's former namespace to an Inside as an
// open descriptor, and leave() switches back through it. The switch affects only the calling
// thread, so an Inside must be dropped on the thread that made it.
constexpr const char* kPrefix = "tav-test-";
constexpr const char* kNamespaces = "/run/netns";

std::filesystem::path ip_tool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

// Runs the ip tool with `args`, bounded; the error text when it fails.
std::string run_ip(const std::vector<std::string>& args) {
  std::filesystem::path ip = ip_tool();
  if (ip.empty()) return "the ip tool (iproute2) is not installed";
  Program run(ip, args, {});
  auto status = run.wait_exit(10s);
  if (!status) {
    run.stop();
    return "ip did not finish within 10 s";
  }
  if (*status != 0) {
    std::string line = "ip";
    for (const auto& a : args) line += " " + a;
    return line + " failed (" + std::to_string(*status) + "): " + run.err();
  }
  return "";
}

// Namespaces named for a test process that has ended (one that crashed, say).
void remove_stale() {
  std::error_code ec;
  // With the error code, a directory that does not exist gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(kNamespaces, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    std::string rest = name.substr(std::strlen(kPrefix));
    // "tav-test-4242-0" leaves "4242-0" and so process 4242. Text that is not a number gives 0,
    // which the next check rejects; kill() would take 0 as the caller's own process group.
    pid_t pid = static_cast<pid_t>(std::atol(rest.substr(0, rest.find('-')).c_str()));
    // Signal 0 only asks whether the process exists. Only ESRCH means that it is gone; a refusal
    // for lack of permission means that it still runs.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) run_ip({"netns", "delete", name});
  }
}

}  // namespace

NetNamespace::NetNamespace() {
  // Shared by all instances, so that several namespaces of one process get different names.
  static std::atomic<int> counter{0};
  name_ = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  if (::geteuid() != 0) {
    failure_ = "a private network namespace needs root";
    return;
  }
  remove_stale();
  failure_ = run_ip({"netns", "add", name_});
  if (!failure_.empty()) return;
  // The loopback of a new namespace starts down, and 127.0.0.x addresses cannot be reached until
  // it is up.
  failure_ = run_ip({"-n", name_, "link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() {
  if (::geteuid() == 0) run_ip({"netns", "delete", name_});
}

std::optional<NetNamespace::Inside> NetNamespace::enter() {
  if (!ok()) return std::nullopt;
  // Namespaces are held per thread, so this opens the calling thread's own entry; /proc/self would
  // give the main thread's.
  int previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open((std::string(kNamespaces) + "/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (previous < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
    failure_ = platform::errno_error(errno, "cannot enter the namespace").message();
    if (previous >= 0) ::close(previous);
    if (target >= 0) ::close(target);
    return std::nullopt;
  }
  ::close(target);
  return Inside(previous);
}

NetNamespace::Inside::Inside(Inside&& other) noexcept : previous_(other.previous_) {
  // -1 makes leave() do nothing, so the moved-from object neither switches the thread nor closes
  // the descriptor a second time.
  other.previous_ = -1;
}

NetNamespace::Inside& NetNamespace::Inside::operator=(Inside&& other) noexcept {
  if (this != &other) {
    leave();
    previous_ = other.previous_;
    other.previous_ = -1;
  }
  return *this;
}

NetNamespace::Inside::~Inside() { leave(); }

void NetNamespace::Inside::leave() {
  if (previous_ < 0) return;
  (void)::setns(previous_, CLONE_NEWNET);
  ::close(previous_);
  previous_ = -1;
}

std::vector<std::string> NetNamespace::command_inside(
    const std::vector<std::string>& command) const {
  std::vector<std::string> line{ip_tool().string(), "netns", "exec", name_};
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

}  // namespace tav::test
