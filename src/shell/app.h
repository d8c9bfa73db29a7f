// The running desktop application on GTK and WebKitGTK (internal to the desktop layer).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/blocking_pool.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace tav::shell {

// Runs `job` on the main thread: at once when called there, else at the loop's next turn.
void post_to_main(std::function<void()> job);

class App : public commands::AppHandle, public std::enable_shared_from_this<App> {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void emit(const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;

  Result<int> run(AppContext context, std::shared_ptr<const commands::ManagedState> state,
                  commands::CommandHandler handler, PageLoadHook page_load);

 private:
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct View {
    App* app = nullptr;
    std::string label;
    std::string window_label;
    bool child = false;
    Rect rect;
    WebKitWebView* web = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Origin of the page the view last committed; a page being navigated to has not yet
    // replaced the one that may still send messages.
    std::string committed_origin;
  };
  struct Window {
    App* app = nullptr;
    WindowConfig config;
    GtkWindow* gtk = nullptr;
    GtkOverlay* overlay = nullptr;
  };

  // app.cpp: windows and the loop.
  Result<void> set_up_web_context();
  void create_window(const WindowConfig& config);
  void window_destroyed(const std::string& label);
  void quit_loop();
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, Window* window);
  static void on_window_destroy(GtkWidget*, Window* window);
  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation,
                                    Window* window);

  // web_views.cpp: web views, the page scheme and the bridge.
  View* create_view(const std::string& label, const std::string& window_label, bool child);
  void handle_message(View& sender, BridgeMessage message, commands::Responder reply);
  // framework_commands.cpp: the framework's own commands.
  void run_plugin_command(View& sender, const BridgeMessage& message, commands::Responder& reply);
  void create_child_view(View& sender, const BridgeMessage& message, commands::Responder& reply);
  void start_dragging(View& sender);
  // web_views.cpp: signal handlers.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer app);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, View* view);
  static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, View* view);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, View* view);
  static void on_view_destroy(GtkWidget*, View* view);

  // Main thread only.
  AppContext context_;
  std::shared_ptr<const commands::ManagedState> state_;
  commands::CommandHandler handler_;
  PageLoadHook page_load_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::map<std::string, std::unique_ptr<View>> views_;

  // Any thread.
  enum class Phase { Before, Running, Finished };
  std::mutex mutex_;
  Phase phase_ = Phase::Before;   // guarded by mutex_
  std::optional<int> exit_code_;  // guarded by mutex_
  // The page's database commands: one thread waits for the next.
  platform::BlockingPool pool_{std::chrono::seconds(10), 1};
};

}  // namespace tav::shell
