// A private network namespace for tests that run the built program or its printers: its own
// loopback, so the program's port 5173 and the fake printers' 127.0.0.x:9100 meet nothing else
// on the machine, and nothing outside (the cloud service, a real printer) can answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tav::test {

class NetNamespace {
 public:
  // `ip netns add` with a name of this process, then its loopback up. Needs root and the ip
  // tool: ok() is false otherwise and failure() says which step failed. Namespaces left by
  // test processes that no longer run are removed first.
  NetNamespace();
  // Removes the namespace (`ip netns delete`); threads still inside keep it alive until they
  // leave.
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& name() const { return name_; }

  // While an Inside lives, the thread that made it is in the namespace: sockets it opens and
  // processes it starts (which inherit the namespace) live there. Dropping it returns the
  // thread to the namespace it came from.
  class Inside {
   public:
    Inside(Inside&& other) noexcept;
    Inside& operator=(Inside&& other) noexcept;
    ~Inside();

   private:
    friend class NetNamespace;
    explicit Inside(int previous) : previous_(previous) {}
    void leave();
    int previous_ = -1;
  };
  // None, with failure() set, when the thread cannot enter.
  std::optional<Inside> enter();

  // The command line that runs `command` inside the namespace from any thread.
  std::vector<std::string> command_inside(const std::vector<std::string>& command) const;

 private:
  std::string name_;
  std::string failure_;
};

}  // namespace tav::test
