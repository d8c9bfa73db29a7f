// Web views: their creation, the page scheme, navigation policy and the command bridge with
// its origin checks.
#include <build_settings.h>

#include "platform/console.h"
#include "shell/access.h"
#include "shell/app.h"

namespace tav::shell {
namespace {

constexpr const char* kBridgeName = "tav";

// The reply to one bridge message and the JavaScript context its value is made in. GTK and
// WebKit objects are released on the main thread, whichever thread drops the last reference.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
  }
  ~PendingReply() {
    post_to_main([r = reply, c = context] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// The envelope reaches the page as its JSON text, which the page parses: a value built here
// would cross into the page's process with the keys of every object in another order. It is
// made ASCII where it is written, on the command's own thread, not the window's.
void send_envelope(const std::shared_ptr<PendingReply>& pending, const std::string& envelope) {
  post_to_main([pending, envelope = ascii_json(envelope)] {
    // Made from the text and its length: from the C string, JavaScriptCore took three times as
    // long over the 435 KB catalogue, on the window's thread.
    GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(pending->context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  });
}

commands::Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  return commands::Responder([pending](bool ok, const std::string& text) {
    send_envelope(pending, ok ? ok_envelope(text) : error_envelope(text));
  });
}

constexpr const char* kAccept = "Aceptar";
constexpr const char* kCancel = "Cancelar";

// The page's alerts and confirms in the program's own dialog: its name in the title, Spanish
// buttons, modal to the window. WebKit's own would read "JavaScript - " and the page's address,
// with English buttons. Prompts and the leave-page question keep WebKit's default.
gboolean on_script_dialog(WebKitWebView* web, WebKitScriptDialog* dialog, gpointer) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(web));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), settings::kProductName);
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), kCancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), kAccept, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The page waits for its answer, as it does with WebKit's own dialog.
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

}  // namespace

App::View* App::create_view(const std::string& label, const std::string& window_label, bool child) {
  auto owned = std::make_unique<View>();
  View* view = owned.get();
  view->app = this;
  view->label = label;
  view->window_label = window_label;
  view->child = child;
  view->content = webkit_user_content_manager_new();
  g_signal_connect(view->content, "script-message-with-reply-received::tav", G_CALLBACK(on_message),
                   view);
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content, kBridgeName,
                                                                         nullptr);
  view->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", view->content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view->web);
  webkit_settings_set_enable_developer_extras(settings, settings::kDevelopment);
  // The pages are flat 2D. Where the counter PC has no working GPU driver, accelerated
  // compositing goes through a software GL renderer, and each painted frame of the till took
  // two to three times as long as with WebKit's plain renderer (bench/app/till_search_bench).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view->web, "load-changed", G_CALLBACK(on_load_changed), view);
  g_signal_connect(view->web, "decide-policy", G_CALLBACK(on_decide_policy), view);
  g_signal_connect(view->web, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view->web, "destroy", G_CALLBACK(on_view_destroy), view);
  views_[label] = std::move(owned);
  return view;
}

void App::on_view_destroy(GtkWidget*, View* view) {
  App* app = view->app;
  g_signal_handlers_disconnect_by_data(view->content, view);
  g_signal_handlers_disconnect_by_data(view->web, view);
  g_object_unref(view->content);
  app->views_.erase(view->label);
}

void App::on_load_changed(WebKitWebView* web, WebKitLoadEvent event, View* view) {
  const char* uri = webkit_web_view_get_uri(web);
  if (event == WEBKIT_LOAD_COMMITTED) view->committed_origin = origin_of(uri ? uri : "");
  if (event == WEBKIT_LOAD_FINISHED && view->app->page_load_) {
    view->app->page_load_(view->label, uri ? uri : "");
  }
}

gboolean App::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, View* view) {
  if (view->child || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // The main view shows only the program's own pages, so the bridge it carries is never
  // handed to a page of somebody else.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (target.starts_with("about:") || platform::is_own_pages_origin(origin_of(target)))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void App::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  App* app = static_cast<App*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  if (origin_of(uri) == kAppOrigin && app->context_.assets) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    if (path.empty()) path = "index.html";
    asset = app->context_.assets(path);
  }
  std::string body = asset ? std::move(asset->bytes) : std::string();
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  if (asset) {
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  } else {
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean App::on_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, View* view) {
  commands::Responder responder = responder_for(reply, jsc_value_get_context(value));
  char* text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string message_text = text ? text : "";
  g_free(text);
  auto message = parse_bridge_message(message_text);
  if (!message) {
    responder.reject(message.error().message());
    return TRUE;
  }
  view->app->handle_message(*view, message.take(), std::move(responder));
  return TRUE;
}

void App::handle_message(View& sender, BridgeMessage message, commands::Responder reply) {
  const std::string& origin = sender.committed_origin;
  if (is_plugin_command(message.cmd)) {
    auto allowed = check_plugin_access(context_.access, message.cmd, sender.window_label, origin);
    if (!allowed) {
      reply.reject(allowed.error().message());
      return;
    }
    run_plugin_command(sender, message, reply);
    return;
  }
  if (is_shell_command(message.cmd)) {
    if (!platform::is_own_pages_origin(origin)) {
      reply.reject(foreign_origin_refusal(origin));
    } else if (message.cmd == "shell:start_dragging") {
      start_dragging(sender);
      reply.resolve("null");
    } else {
      reply.reject(commands::not_found_text(message.cmd));
    }
    return;
  }
  if (!platform::is_trusted_origin(origin)) {
    reply.reject(foreign_origin_refusal(origin));
    return;
  }
  std::shared_ptr<App> self = shared_from_this();
  commands::Invoke call{std::move(message.cmd),
                        std::move(message.args),
                        std::move(reply),
                        state_,
                        self,
                        [self](std::function<void()> job) {
                          self->pool_.submit([job = std::move(job)] {
                            try {
                              job();
                            } catch (...) {
                              console::log_caught("a desktop command's task");
                            }
                          });
                        }};
  bool handled = false;
  try {
    handled = handler_ && handler_(call);
  } catch (const std::exception& e) {
    call.reply.reject(e.what());
    return;
  } catch (...) {
    console::log_caught("the desktop command handler");
    call.reply.reject(commands::kNoAnswer);
    return;
  }
  if (!handled) call.reply.reject(commands::not_found_text(call.command));
}

}  // namespace tav::shell
