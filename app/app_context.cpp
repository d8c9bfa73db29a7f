// The application context: identity, the one window, the access capability, the window icon
// and the pages; built on a thread with an 8 MiB stack.
#include "app/app_context.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/console.h"

namespace tav::app {
namespace {

// Comes to 8,388,608 bytes. The failure message in generate_app_context_with spells the figure out
// by hand as 8MiB, so change the two together.
constexpr size_t kStackSize = 8 * 1024 * 1024;

// Stands in for the web UI until its bundle is embedded: shows the product and its version
// as the desktop command answers it.
constexpr const char* kIndexHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Tavolerina Admin</title>
<style>
  html, body { margin: 0; height: 100%; background: rgb(8, 22, 39); color: #fff;
               font-family: sans-serif; display: flex; align-items: center; justify-content: center; }
</style>
</head>
<body>
<main><h1>Tavolerina Admin</h1><p id="version"></p></main>
<script>
  window.webkit.messageHandlers.tav.postMessage(JSON.stringify({cmd: "get_app_version"}))
    .then((r) => { if (r.ok) document.getElementById("version").textContent = r.value.version; });
</script>
</body>
</html>
)html";

// The product's mark: a white plate on the title bar's blue, 32 x 32 RGBA.
shell::Icon window_icon() {
  shell::Icon icon{32, 32, std::vector<uint8_t>(32 * 32 * 4)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Rows run top to bottom at four bytes a pixel: the pixel at x = 16, y = 16 starts at byte
      // (16 * 32 + 16) * 4 = 2112.
      uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
      int dx = x - 16, dy = y - 16;
      // Comparing squares needs no root: (27, 16) gives 121 and is plate, (27, 17) gives 122 and
      // is background.
      bool plate = dx * dx + dy * dy <= 11 * 11;
      p[0] = plate ? 255 : 8;
      p[1] = plate ? 255 : 22;
      p[2] = plate ? 255 : 39;
      p[3] = 255;
    }
  }
  return icon;
}

// Lives on the stack of generate_app_context_with, which reads the results only after the join, so
// no lock is needed.
struct BuildJob {
  shell::AppContext (*build)() = nullptr;
  std::optional<shell::AppContext> context;
  std::string failure;
};

// An exception that left a thread's start function would end in std::terminate, so each one is
// turned into text for the joining thread to report.
void* build_on_thread(void* data) {
  auto* job = static_cast<BuildJob*>(data);
  try {
    // If build() throws, emplace is never reached and the context stays empty, which is how the
    // caller tells failure from success.
    job->context.emplace(job->build());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// _Exit ends the whole process with status 101 at once, running no static destructors or atexit
// handlers.
[[noreturn]] void die(const std::string& line) {
  console::err(line + "\n");
  std::_Exit(101);
}

}  // namespace

shell::AppContext build_app_context() {
  shell::AppContext ctx;
  ctx.identity = {"Tavolerina Admin",         "1.0.1",
                  "com.tavolerina-app.app",   "tavolerina-app",
                  "Tavolerina Software S.L.", "La gestión de tu local, también sin conexión"};
  ctx.windows.push_back(shell::WindowConfig{"main", "index.html", "Tavolerina Admin", 800, 600,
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
  // Reads the capabilities pushed above, so it has to follow them. On the builder thread the throw
  // below ends up as the job's failure text.
  auto access = shell::resolve_access(ctx.capabilities);
  if (!access) throw std::runtime_error(access.error().message());
  ctx.access = access.take();
  ctx.default_window_icon = window_icon();
  // Captures nothing and serves static text, so it stays valid after this function returns. The
  // match is exact: "/index.html" finds nothing.
  ctx.assets = [](std::string_view path) -> std::optional<shell::Asset> {
    if (path == "index.html") return shell::Asset{kIndexHtml, "text/html"};
    return std::nullopt;
  };
  return ctx;
}

shell::AppContext generate_app_context() { return generate_app_context_with(build_app_context); }

shell::AppContext generate_app_context_with(shell::AppContext (*build)()) {
  BuildJob job;
  job.build = build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthread calls return their error code instead of setting errno, so rc carries the first
  // failure through to strerror.
  int rc = pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // Linux takes at most 15 characters here, which this name fills exactly. The handle is valid
  // only until the join.
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    die("❌ Error al crear el contexto de la aplicación: the generated context panicked during "
        "its creation: " +
        job.failure);
  }
  return std::move(*job.context);
}

}  // namespace tav::app
