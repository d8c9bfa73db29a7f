// The application's life: web context, windows, the main loop, events and exit with a code.
#include "shell/app.h"

#include <build_settings.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/data_dir.h"
#include "shell/access.h"

namespace tav::shell {
namespace {

// Calls the page's event listener with the payload as an argument, never spliced into script.
constexpr const char* kEventScript =
    "const f = window.__TAV_EVENT__;\n"
    "if (typeof f === 'function') f(event, JSON.parse(payload));\n";

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(job)), free_posted);
}

// ---------------------------------------------------------------------------------------
// Builder

Builder::Builder()
    : state_(std::make_shared<commands::ManagedState>()), app_(std::make_shared<App>()) {}

Builder& Builder::invoke_handler(commands::CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
  page_load_ = std::move(hook);
  return *this;
}

std::shared_ptr<commands::AppHandle> Builder::handle() const { return app_; }

Result<int> Builder::run(AppContext context) {
  return app_->run(std::move(context), state_, handler_, page_load_);
}

// ---------------------------------------------------------------------------------------
// Any thread

void App::emit(const std::string& event, const std::string& payload_json) {
  // GVariant strings must be UTF-8; an event that is not is dropped rather than garbled.
  if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
      !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
    return;
  }
  post_to_main([self = shared_from_this(), event, payload_json] {
    for (auto& [label, view] : self->views_) {
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "event", "s", event.c_str());
      g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
      webkit_web_view_call_async_javascript_function(view->web, kEventScript, -1,
                                                     g_variant_dict_end(&args), nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
    }
  });
}

void App::exit(int code) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::Finished) {
    // Nobody runs the loop any more: the request can only be honoured by ending the process.
    lock.unlock();
    std::_Exit(code);
  }
  if (!exit_code_) exit_code_ = code;
  bool running = phase_ == Phase::Running;
  lock.unlock();
  if (running) post_to_main([self = shared_from_this()] { self->quit_loop(); });
}

// ---------------------------------------------------------------------------------------
// Main thread

Result<int> App::run(AppContext context, std::shared_ptr<const commands::ManagedState> state,
                     commands::CommandHandler handler, PageLoadHook page_load) {
  if (loop_ != nullptr) return Error("the application is already running");
  context_ = std::move(context);
  state_ = std::move(state);
  handler_ = std::move(handler);
  page_load_ = std::move(page_load);
  if (context_.windows.empty()) return Error("the application context has no window");

  if (!context_.identity.package_name.empty())
    g_set_prgname(context_.identity.package_name.c_str());
  if (!context_.identity.product_name.empty()) {
    g_set_application_name(context_.identity.product_name.c_str());
  }
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  TRY(set_up_web_context());

  loop_ = g_main_loop_new(nullptr, FALSE);
  for (const WindowConfig& config : context_.windows) create_window(config);

  bool quit_early;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Running;
    quit_early = exit_code_.has_value();
  }
  if (!quit_early) g_main_loop_run(loop_);

  std::lock_guard lock(mutex_);
  phase_ = Phase::Finished;
  return exit_code_.value_or(0);
}

Result<void> App::set_up_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto base = platform::roaming_data_dir()) {
    std::filesystem::path dir = *base / "tavolerina-tpv" / "webview";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) {
      data =
          webkit_website_data_manager_new("base-data-directory", dir.c_str(),
                                          "base-cache-directory", (dir / "cache").c_str(), nullptr);
    }
  }
  if (data == nullptr) {
    // Without a data folder the pages still run; their storage just does not outlive the run.
    console::err(
        "⚠️ Sin carpeta de datos para la vista web: el almacenamiento local no se guardará\n");
    data = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(web_context_, kAppScheme, on_scheme_request, this,
                                         nullptr);
  return success();
}

void App::create_window(const WindowConfig& config) {
  auto owned = std::make_unique<Window>();
  Window* window = owned.get();
  window->app = this;
  window->config = config;
  window->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window->overlay = GTK_OVERLAY(gtk_overlay_new());
  windows_[config.label] = std::move(owned);

  gtk_window_set_title(window->gtk, config.title.c_str());
  gtk_window_set_default_size(window->gtk, config.width, config.height);
  // A window that is not resizable is fixed at the size it asks for itself. Without a request
  // of its own GTK fixes it at the larger of its default size and the size it last had, so a
  // window manager that gives back the screen's size after full screen, even late, would fix it
  // there.
  if (!config.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(window->gtk), config.width, config.height);
  }
  const Icon& icon = context_.default_window_icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<size_t>(icon.width) * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(window->gtk, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window->gtk), GTK_WIDGET(window->overlay));

  View* main_view = create_view(config.label, config.label, false);
  gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(main_view->web));

  g_signal_connect(window->overlay, "get-child-position", G_CALLBACK(on_child_position), window);
  g_signal_connect(window->gtk, "window-state-event", G_CALLBACK(on_window_state), window);
  g_signal_connect(window->gtk, "destroy", G_CALLBACK(on_window_destroy), window);

  // Window managers refuse full screen to a window that cannot be resized, so it stays
  // resizable while full screen (on_window_state switches it back when it leaves).
  gtk_window_set_resizable(window->gtk, config.fullscreen ? TRUE : config.resizable);
  if (config.fullscreen) gtk_window_fullscreen(window->gtk);

  // A development build shows the UI development server's pages, so edits show without a
  // rebuild; every other build shows the embedded ones.
  std::string base = settings::kDevelopment ? origin_of(settings::kDevServerOrigin) : kAppOrigin;
  std::string uri = base + "/" + config.url;
  webkit_web_view_load_uri(main_view->web, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window->gtk));
  gtk_window_present(window->gtk);
}

gboolean App::on_window_state(GtkWidget*, GdkEventWindowState* event, Window* window) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    gtk_window_set_resizable(window->gtk, fullscreen ? TRUE : window->config.resizable);
  }
  return FALSE;
}

void App::on_window_destroy(GtkWidget*, Window* window) {
  g_signal_handlers_disconnect_by_data(window->overlay, window);
  g_signal_handlers_disconnect_by_data(window->gtk, window);
  window->app->window_destroyed(window->config.label);
}

void App::window_destroyed(const std::string& label) {
  windows_.erase(label);
  if (!windows_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = 0;
  }
  quit_loop();
}

void App::quit_loop() {
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

gboolean App::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation,
                                Window* window) {
  for (auto& [label, view] : window->app->views_) {
    if (view->child && GTK_WIDGET(view->web) == widget) {
      *allocation = {view->rect.x, view->rect.y, view->rect.width, view->rect.height};
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace tav::shell
