// Code-signature check with osslsigncode (chain and digest) and OpenSSL (the signer's name).
#include "platform/code_signature.h"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/errno_error.h"
#include "platform/temp_dir.h"

// Accepts a file when its signature verifies against the trust store and its only signer carries
// the configured publisher's name. verify_code_signature runs the external tool twice through
// run_tool: first to verify, then to extract the signature into a ScratchDir, from where
// signer_name gets its bytes. The order matters, because signer_name parses the signature without
// checking it and relies on the first run having passed. A time-out or an unreadable signature is
// an error, like a refusal.
extern char** environ;

namespace tav::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct ToolRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;
};

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs `args` (never through a shell) with standard input from /dev/null, standard output and
// error captured, nothing else inherited, and kills it when it outlives `timeout`.
Result<ToolRun> run_tool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno_error(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // Comes after the dup2 actions, which still need the pipe's descriptor; it closes whatever the
  // child would inherit from 3 up.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the calling thread's blocked signals; the empty mask clears them, and takes
  // effect only with the flag set below.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return errno_error(rc);
  }

  const auto deadline = Clock::now() + timeout;
  // One deadline covers both loops below. The result is held at 0 because poll takes a negative
  // time-out as waiting forever.
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  ToolRun run;
  constexpr size_t kMaxOutput = size_t{64} * 1024;
  // Reads until every copy of the pipe's write end is closed, which is why the parent closed its
  // own above.
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::close(pipe_fds[0]);
      kill_and_reap(pid);
      return Error("timed out");
    }
    char buf[4096];
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past 64 KiB the output is still read but dropped, as a child facing a full pipe would block.
    if (run.output.size() < kMaxOutput) run.output.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);

  // End of output does not mean exit: a child can close its output and run on, so its status is
  // polled every 5 ms until the same deadline.
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return run;
    }
    if (got < 0 && errno != EINTR) return errno_error(errno);
    if (left_ms() == 0) {
      kill_and_reap(pid);
      return Error("timed out");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A private scratch folder, removed with everything in it.
class ScratchDir {
 public:
  static Result<ScratchDir> create() {
    auto base = TRY(user_temp_dir());
    std::string tmpl = (base / "tav-signature-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder for this user alone,
    // so `tmpl` then holds the real path.
    if (::mkdtemp(tmpl.data()) == nullptr) return errno_error(errno);
    return ScratchDir(tmpl);
  }
  // A moved-from path has no guaranteed content; clearing it keeps the source's destructor from
  // removing the folder its new owner uses.
  ScratchDir(ScratchDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// The one common name of the certificate's subject, as UTF-8.
std::optional<std::string> common_name(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  if (subject == nullptr) return std::nullopt;
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return std::nullopt;
  // The search resumes after the first match; a second common name leaves no single name to
  // compare, so none is returned.
  if (X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0) return std::nullopt;
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  if (len < 0) return std::nullopt;
  // The length comes from the call, so embedded zero bytes survive the copy and the check below
  // can refuse them.
  std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  if (name.find('\0') != std::string::npos) return std::nullopt;
  return name;
}

// The common name of the signature's only signer.
Result<std::string> signer_name(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return Error("la firma del archivo no se puede leer");
  // The list is freed here, but the certificates in it stay owned by `p7`.
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (signers == nullptr)
    return Error("la firma del archivo no incluye el certificado del firmante");
  const int count = sk_X509_num(signers);
  std::optional<std::string> name;
  if (count == 1) name = common_name(sk_X509_value(signers, 0));
  sk_X509_free(signers);
  if (count != 1) return Error("la firma del archivo no tiene un único firmante");
  if (!name) return Error("el certificado del firmante no tiene un nombre legible");
  return *name;
}

}  // namespace

Result<void> verify_code_signature(const std::filesystem::path& file,
                                   const SignaturePolicy& policy) {
  // Without this, an empty configured name would equal a signer whose common name is empty.
  if (policy.publisher.empty()) return Error("no hay ningún editor de confianza configurado");
  std::error_code ec;
  const std::filesystem::path in = std::filesystem::absolute(file, ec);
  if (ec) return Error("no se pudo comprobar la firma: " + ec.message());

  // The same trust store serves the signer's chain and the timestamp's. The time-out applies to
  // each run, so the two together may take twice as long.
  auto verified =
      run_tool({policy.tool, "verify", "-in", in.string(), "-CAfile", policy.trust_store.string(),
                "-TSA-CAfile", policy.trust_store.string()},
               policy.tool_timeout);
  if (!verified) return Error("no se pudo comprobar la firma: " + verified.error().message());
  if (verified->exit_status != 0) {
    return Error("el archivo no tiene una firma válida de un editor de confianza");
  }

  auto scratch = ScratchDir::create();
  if (!scratch) return Error("no se pudo leer la firma: " + scratch.error().message());
  const std::filesystem::path der_path = scratch->path() / "signature.der";
  auto extracted =
      run_tool({policy.tool, "extract-signature", "-in", in.string(), "-out", der_path.string()},
               policy.tool_timeout);
  if (!extracted) return Error("no se pudo leer la firma: " + extracted.error().message());
  if (extracted->exit_status != 0) return Error("no se pudo leer la firma del archivo");
  std::ifstream der_file(der_path, std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(der_file)), std::istreambuf_iterator<char>());
  // The iterators read the stream's buffer and leave its state alone, so this catches a file that
  // did not open; an empty one fails later, in signer_name.
  if (!der_file.good() && !der_file.eof()) return Error("no se pudo leer la firma del archivo");

  std::string signer = TRY(signer_name(der));
  if (signer != policy.publisher) {
    return Error("el archivo está firmado por \"" + signer + "\" y no por \"" + policy.publisher +
                 "\"");
  }
  return success();
}

}  // namespace tav::platform
