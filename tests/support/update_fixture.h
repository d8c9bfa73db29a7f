// Test material for the update tests: a test CA, a server certificate, code-signing
// publishers, a small Windows Installer file in signed and spoiled forms, a loopback HTTPS
// server and a fake msiexec first on PATH.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tav::test {

inline constexpr const char* kTestPublisher = "Tavolerina Test Publisher";

// The build makes the keys and signed files (make_update_files.cmake); each test program
// copies them into a folder of its own, removed at the end, and starts its own server there.
struct UpdateMaterial {
  std::filesystem::path dir;       // the server's file folder too
  std::filesystem::path ca;        // trust store of the tests
  std::filesystem::path fake_bin;  // holds the fake msiexec
  std::filesystem::path msiexec_log;
  std::filesystem::path temp_dir;  // XDG_RUNTIME_DIR of the test program
  std::filesystem::path server_log;
  int port = 0;

  // Served file names: "signed.msi", "unsigned.msi", "tampered.msi", "other.msi".
  std::string url(const std::string& host, const std::string& path) const;
  std::vector<std::string> server_requests() const;
  void clear_logs() const;
};

// Sets the material up and starts the server on first use; fails the test when it cannot.
const UpdateMaterial& update_material();

// Waits (bounded) for the fake msiexec's log; empty when it did not run.
std::vector<std::string> wait_for_msiexec(std::chrono::milliseconds limit);

std::string read_file(const std::filesystem::path& p);

// A loopback TCP listener that never accepts: connections open and then hear nothing.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that nobody listens on.
int closed_port();

}  // namespace tav::test
