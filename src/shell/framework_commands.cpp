// The framework's own commands: window minimize and close, child web views by label, drag.
#include <cmath>

#include "commands/args.h"
#include "shell/access.h"
#include "shell/app.h"

namespace tav::shell {
namespace {

// The argument reading of the framework's own commands uses the same rules and texts as the
// program's commands.
commands::Invoke plugin_call(const BridgeMessage& message) {
  // The null responder and handles make this call good only for reading arguments; the answer goes
  // through the `reply` the callers hold.
  return commands::Invoke{message.cmd, message.args, commands::Responder(nullptr),
                          nullptr,     nullptr,      nullptr};
}

std::string optional_or(const Result<std::optional<std::string>>& r, const std::string& fallback) {
  // An argument that fails to read falls back just as an absent one does. An empty string that was
  // sent is kept.
  return r && r.value() ? *r.value() : fallback;
}

// Where a child web view may go: an absolute http(s) address, an address of the program's
// own pages, or a path among them. Anything else (file:, javascript:, data:) is refused.
Result<std::string> child_view_uri(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());
  // No scheme means a path among the program's pages. Leading slashes are dropped and one is put
  // back, so "index.html" and "/index.html" give the same address.
  if (scheme == nullptr) {
    std::string path = url;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return std::string(kAppOrigin) + "/" + path;
  }
  std::string s = scheme;
  if ((s == "http" || s == "https") && !origin_of(url).empty()) return url;
  // The scheme alone is not enough: an address with the program's scheme but another origin falls
  // through to the refusal.
  if (s == kAppScheme && origin_of(url) == kAppOrigin) return url;
  return Error("invalid webview url `" + url + "`");
}

// Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
int to_pixels(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Relies on handle_message having checked the access list first. Each path answers exactly once,
// here or in create_child_view.
void App::run_plugin_command(View& sender, const BridgeMessage& message,
                             commands::Responder& reply) {
  commands::Invoke call = plugin_call(message);
  const std::string& cmd = message.cmd;
  if (cmd == "plugin:window|minimize" || cmd == "plugin:window|close") {
    std::string label =
        optional_or(commands::args::optional_string(call, "label"), sender.window_label);
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      reply.reject("window `" + label + "` not found");
      return;
    }
    // Answered before acting, because the window to be closed may be the one holding the sender's
    // page.
    reply.resolve("null");
    if (cmd == "plugin:window|minimize") {
      gtk_window_iconify(it->second->gtk);
    } else {
      gtk_window_close(it->second->gtk);
    }
    return;
  }
  if (cmd == "plugin:webview|create_webview") {
    create_child_view(sender, message, reply);
    return;
  }
  if (cmd == "plugin:webview|webview_close" || cmd == "plugin:webview|set_webview_size") {
    auto label = commands::args::string(call, "label");
    if (!label) {
      reply.reject(label.error().message());
      return;
    }
    auto it = views_.find(label.value());
    // A main view gets the same answer as an unknown label, so pages can close or resize child
    // views only.
    if (it == views_.end() || !it->second->child) {
      reply.reject("webview `" + label.value() + "` not found");
      return;
    }
    View* view = it->second.get();
    if (cmd == "plugin:webview|webview_close") {
      reply.resolve("null");
      // Destroying the widget runs on_view_destroy, which erases the entry from views_. `view` and
      // `it` are dead afterwards, and so is `sender` if the view closed itself, hence the answer
      // and the return around this line.
      gtk_widget_destroy(GTK_WIDGET(view->web));
      return;
    }
    auto width = commands::args::number(call, "width");
    if (!width) return reply.reject(width.error().message());
    auto height = commands::args::number(call, "height");
    if (!height) return reply.reject(height.error().message());
    if (width.value() < 0 || height.value() < 0) return reply.reject("invalid webview size");
    // Only the size changes; x and y stay as they were set at creation. The queued resize makes
    // GTK lay the view out again.
    view->rect.width = to_pixels(width.value());
    view->rect.height = to_pixels(height.value());
    gtk_widget_queue_resize(GTK_WIDGET(view->web));
    reply.resolve("null");
    return;
  }
  // Also reached by commands the manifest can grant but no branch above handles, such as
  // "plugin:window|create".
  reply.reject(commands::not_found_text(cmd));
}

// Checks every argument before creating anything, so a refusal leaves no view behind.
void App::create_child_view(View& sender, const BridgeMessage& message,
                            commands::Responder& reply) {
  commands::Invoke call = plugin_call(message);
  std::string window_label =
      optional_or(commands::args::optional_string(call, "windowLabel"), sender.window_label);
  auto window = windows_.find(window_label);
  if (window == windows_.end()) return reply.reject("window `" + window_label + "` not found");
  auto label = commands::args::string(call, "label");
  if (!label) return reply.reject(label.error().message());
  if (label.value().empty()) return reply.reject("a webview label cannot be empty");
  // Labels are unique across all windows, main views included. create_view assigns into views_ by
  // label, so a duplicate would free a View that the older widget's signal handlers still point
  // to.
  if (views_.count(label.value()) != 0) {
    return reply.reject("a webview with label `" + label.value() + "` already exists");
  }
  auto url = commands::args::string(call, "url");
  if (!url) return reply.reject(url.error().message());
  auto uri = child_view_uri(url.value());
  if (!uri) return reply.reject(uri.error().message());
  Rect rect;
  int* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
  const char* keys[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto v = commands::args::number(call, keys[i]);
    if (!v) return reply.reject(v.error().message());
    // Infinities and NaN are refused before rounding, which has no meaningful integer for them.
    // Indexes 2 and 3 are the sizes: x = -20 passes, width = -20 does not.
    if (!std::isfinite(v.value()) || (i >= 2 && v.value() < 0)) {
      return reply.reject("invalid webview geometry `" + std::string(keys[i]) + "`");
    }
    *fields[i] = to_pixels(v.value());
  }
  View* view = create_view(label.value(), window_label, true);
  // Set before the view joins the overlay, so the first layout already finds its geometry.
  view->rect = rect;
  gtk_overlay_add_overlay(window->second->overlay, GTK_WIDGET(view->web));
  gtk_widget_show(GTK_WIDGET(view->web));
  webkit_web_view_load_uri(view->web, uri.value().c_str());
  // Tells the page that the view exists and loading was requested, not that its page has loaded.
  reply.resolve("null");
}

void App::start_dragging(View& sender) {
  auto it = windows_.find(sender.window_label);
  if (it == windows_.end()) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(it->second->gtk));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  // The message carries no pointer event, so the position in root coordinates, which the move
  // needs, is read from the device now.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The 1 is the primary button, the one whose press starts the drag.
  gtk_window_begin_move_drag(it->second->gtk, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace tav::shell
