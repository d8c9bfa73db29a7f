// The installer update: download over HTTPS with progress events, signature check, start, exit.
#include "commands/update.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/update_rules.h"
#include "json/record.h"
#include "platform/console.h"
#include "platform/errno_error.h"
#include "platform/http_client.h"
#include "platform/installer.h"
#include "platform/temp_dir.h"

namespace tav::commands {
namespace {

// Fetches an installer over HTTP, stores it in the user's temporary directory, checks its code
// signature, starts it and then asks the application to exit. The HTTP handlers and the code after
// the transfer share local state: the response head, the body held in memory and the progress
// counters, which go out as JSON in an event per chunk. Writing, verifying and starting run in
// that order under one process-wide mutex. A failed step returns early with a text for its stage,
// so the installer starts only after the earlier steps succeeded.
struct DownloadProgress {
  uint64_t downloaded = 0;
  uint64_t total = 0;
  uint8_t percentage = 0;
};

}  // namespace
}  // namespace tav::commands

namespace tav {
template <>
struct json::Record<commands::DownloadProgress> {
  static constexpr std::string_view expecting = "struct DownloadProgress";
  static constexpr auto fields =
      std::make_tuple(json::field("downloaded", &commands::DownloadProgress::downloaded),
                      json::field("total", &commands::DownloadProgress::total),
                      json::field("percentage", &commands::DownloadProgress::percentage));
};
}  // namespace tav

namespace tav::commands {
namespace {

// An announced length is only a hint; a wrong or huge one must not reserve the memory at once.
constexpr uint64_t kMaxReserve = 256ull * 1024 * 1024;
// A download that receives nothing for this long is abandoned rather than left hanging.
constexpr std::chrono::seconds kStallTimeout{60};
constexpr std::chrono::milliseconds kExitDelay{500};

// From writing the file to starting the installer, so that a concurrent call cannot replace
// the bytes between their verification and their start.
std::mutex& installer_lock() {
  static std::mutex m;
  return m;
}

// Catches everything, so an event that cannot be delivered is logged and neither stops the
// download nor prevents the exit.
void emit_ignoring_failure(AppHandle& app, const std::string& event, const std::string& payload) {
  try {
    app.emit(event, payload);
  } catch (...) {
    console::log_caught("the update's " + event + " event");
  }
}

// Writes `bytes` to a fresh private file beside `target` and renames it over `target`, so the
// target is never a followed link, is mode 0600, and never holds a partial download.
Result<void> write_installer(const std::filesystem::path& target, const std::string& bytes) {
  auto file = TRY(platform::create_private_file(target.parent_path(), ".tav-download-", ".part"));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked: if it takes 4 of 10, p moves on by 4 and left becomes
    // 6. A call interrupted by a signal is repeated with the same range.
    ssize_t n = ::write(file.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is turned into an error first, because close and unlink may overwrite it.
      Error e = platform::errno_error(errno);
      ::close(file.fd);
      ::unlink(file.path.c_str());
      return e;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // A delayed write error may surface as late as close, so its result decides whether the file may
  // replace the target.
  if (::close(file.fd) != 0) {
    Error e = platform::errno_error(errno);
    ::unlink(file.path.c_str());
    return e;
  }
  if (::rename(file.path.c_str(), target.c_str()) != 0) {
    Error e = platform::errno_error(errno);
    ::unlink(file.path.c_str());
    return e;
  }
  return success();
}

}  // namespace

Result<std::string> download_and_run_update(AppHandle& app, const std::string& download_url) {
  return download_and_run_update(app, download_url, UpdateSettings{});
}

Result<std::string> download_and_run_update(AppHandle& app, const std::string& download_url,
                                            const UpdateSettings& settings) {
  auto url = platform::Url::parse(download_url);
  if (!url) return Error("URL inválida: " + url.error().message());

  const std::string refused =
      "Dominio no permitido. Solo se permiten descargas de " + settings.update_host;
  auto allowed = [&](const platform::Url& u) {
    return is_allowed_update_url(u.scheme(), u.host(), settings.update_host);
  };
  if (!allowed(*url)) return Error(refused);

  // Resolved before the transfer, so a failure here costs no download.
  auto dir = platform::user_temp_dir();
  if (!dir) return Error("Error al guardar archivo: " + dir.error().message());
  // The name comes from the requested URL, not from one a redirect leads to.
  const std::filesystem::path target = *dir / installer_file_name(url->path());

  platform::HttpRequest request;
  request.ca_file = settings.trust_store;
  request.stall_timeout = kStallTimeout;
  // Remembers why get failed, so that the rejection carries the refusal text alone, without a
  // download prefix.
  bool redirect_refused = false;
  request.redirect_check = [&](const platform::Url& next) -> Result<void> {
    if (allowed(next)) return success();
    redirect_refused = true;
    return Error(refused);
  };

  std::optional<platform::HttpResponseHead> head;
  std::string body;
  DownloadProgress progress;
  platform::HttpHandlers handlers;
  handlers.on_head = [&](const platform::HttpResponseHead& h) {
    head = h;
    if (h.status < 200 || h.status > 299) return false;
    // Without an announced length total stays 0, and so does the reported percentage. An announced
    // 1 GiB reserves 256 MiB, and append grows the body beyond that if the bytes do come.
    progress.total = h.content_length.value_or(0);
    body.reserve(static_cast<size_t>(std::min(progress.total, kMaxReserve)));
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    progress.downloaded += chunk.size();
    progress.percentage = download_percentage(progress.downloaded, progress.total);
    emit_ignoring_failure(app, "download-progress", json::to_text(progress));
    return true;
  };

  auto client = platform::make_http_client();
  if (auto got = client->get(*url, request, handlers); !got) {
    if (redirect_refused) return Error(refused);
    // An empty head means the transfer failed before on_head was given a response; otherwise the
    // failure came later.
    if (!head) return Error("Error al iniciar descarga: " + got.error().message());
    return Error("Error al descargar chunk: " + got.error().message());
  }
  if (head->status < 200 || head->status > 299) {
    return Error("Error HTTP: " + std::to_string(head->status) + " " +
                 std::string(platform::http_reason_phrase(head->status)));
  }

  {
    std::lock_guard<std::mutex> lock(installer_lock());
    if (auto written = write_installer(target, body); !written) {
      return Error("Error al guardar archivo: " + written.error().message());
    }
    // Swapping with an empty string gives the buffer back, which clear need not do; the bytes are
    // on disk by now.
    std::string().swap(body);

    platform::SignaturePolicy policy;
    policy.publisher = settings.update_publisher;
    policy.trust_store = settings.trust_store;
    if (auto verified = platform::verify_code_signature(target, policy); !verified) {
      // The rejected file is deleted. This overload reports through ec instead of throwing, and a
      // failed removal still leaves the verification error as the answer.
      std::error_code ec;
      std::filesystem::remove(target, ec);
      return Error("Error al ejecutar instalador: " + verified.error().message());
    }
    if (auto started = platform::start_installer(target); !started) {
      return Error("Error al ejecutar instalador: " + started.error().message());
    }
  }

  emit_ignoring_failure(app, "update-started", "null");
  // The installer lock is already released here. The pause leaves time for the update-started
  // event to be handled before the exit is requested.
  std::this_thread::sleep_for(kExitDelay);
  app.exit(0);

  json::Writer w;
  w.string("Instalador ejecutado: " + target.string());
  return w.take();
}

}  // namespace tav::commands
