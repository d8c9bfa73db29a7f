// The application context: identity, the one window, the access capability, the window icon
// and the embedded pages; built on a thread with an 8 MiB stack.
#include "app/app_context.h"

#include <build_settings.h>
#include <pthread.h>

#include <optional>
#include <string>

#include "app/asset_table.h"
#include "app/window_icon.h"
#include "platform/console.h"
#include "platform/errno_error.h"

namespace tav::app {
namespace {

constexpr size_t kStackSize = size_t{8} * 1024 * 1024;

shell::Icon window_icon() {
  auto pixels = window_icon_rgba();
  return shell::Icon{kWindowIconSize, kWindowIconSize,
                     std::vector<uint8_t>(pixels.begin(), pixels.end())};
}

// The asset service's answer for a page request: the embedded file, or the index page for
// any path the table does not hold.
std::optional<shell::Asset> serve_page_asset(std::string_view path) {
  auto served = serve_asset(embedded_assets(), path);
  if (!served) return std::nullopt;
  return shell::Asset{std::string(served->bytes.begin(), served->bytes.end()),
                      std::string(served->content_type)};
}

struct BuildJob {
  Result<shell::AppContext> (*build)() = nullptr;
  std::optional<shell::AppContext> context;
  std::string failure;
};

void* build_on_thread(void* data) {
  // Named by itself, first: named by its creator it could run its whole build unnamed.
  pthread_setname_np(pthread_self(), "gen-app-context");
  auto* job = static_cast<BuildJob*>(data);
  // Nothing may leave the thread; what a builder throws fails the build like an error.
  try {
    auto built = job->build();
    if (built.ok()) {
      job->context.emplace(built.take());
    } else {
      job->failure = built.error().message();
    }
  } catch (...) {
    job->failure = console::current_exception_text();
  }
  return nullptr;
}

}  // namespace

Result<shell::AppContext> build_app_context() {
  shell::AppContext ctx;
  ctx.identity = {settings::kProductName,     settings::kVersion,
                  "com.tavolerina-app.app",   "tavolerina-app",
                  "Tavolerina Software S.L.", "La gestión de tu local, también sin conexión"};
  ctx.windows.push_back(shell::WindowConfig{"main", "index.html", settings::kProductName, 800, 600,
                                            /*resizable=*/false, /*fullscreen=*/true});
  ctx.capabilities.push_back(shell::Capability{
      "custom-permision",
      "",
      {"*"},
      /*local=*/true,
      {},
      {"core:window:allow-create", "core:window:allow-close", "core:webview:allow-create-webview",
       "core:webview:allow-webview-close", "core:webview:allow-create-webview-window",
       "core:window:allow-minimize"}});
  ctx.access = TRY(shell::resolve_access(ctx.capabilities));
  ctx.default_window_icon = window_icon();
  ctx.assets = serve_page_asset;
  return ctx;
}

shell::AppContext generate_app_context() { return generate_app_context_with(build_app_context); }

shell::AppContext generate_app_context_with(Result<shell::AppContext> (*build)()) {
  BuildJob job;
  job.build = build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    console::fatal_exit(
        platform::errno_error(rc, "unable to create thread with 8MiB stack").message());
  pthread_join(thread, nullptr);
  if (!job.context) {
    console::fatal_exit(
        "❌ Error al crear el contexto de la aplicación: the generated context panicked during "
        "its creation: " +
        job.failure);
  }
  return std::move(*job.context);
}

}  // namespace tav::app
