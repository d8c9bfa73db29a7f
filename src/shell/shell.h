// The desktop layer: one GTK window per configured window, WebKit web views, the command
// bridge between pages and the command handler, events, child web views, exit with a code.
//
// The native primitive that pages see (the page-side interface is written on top of it):
//
//   window.webkit.messageHandlers.tav.postMessage(text) -> Promise<string>
//     `text` is the JSON text of {"cmd": <name>, "args": <object>} ("args" may be left out).
//     The promise always resolves, with the JSON text of an envelope (a string, not an
//     object, so the success value's keys keep the order the command wrote them in):
//     {"ok":true,"value":<success value>} or {"ok":false,"error":"<rejection text>"}. The
//     page parses it; the page-side wrapper resolves with the value or rejects with the string.
//     Every call gets exactly one envelope. A text that is not such an object gets an error
//     envelope. (A plain object instead of its JSON text is accepted as well.)
//
//   Names without a "plugin:" prefix go to the command handler. They are answered only for a
//   sender web view whose current page is of the program's own origin (tavolerina://localhost,
//   and the UI development server in development builds) or of the cloud admin service; other
//   pages get an error envelope. Names with a "plugin:" prefix are the framework's own and are
//   checked against the context's access list (window label and origin of the sender):
//
//     "plugin:window|minimize"         args {"label"?: window label, default the sender's}
//     "plugin:window|close"            args {"label"?: window label, default the sender's}
//     "plugin:webview|create_webview"  args {"windowLabel"?: default the sender's window,
//                                            "label", "url", "x", "y", "width", "height"}
//         a child web view laid over the window's content at (x, y) with the size given, in
//         logical pixels; "url" is absolute http(s), or a path of the program's own pages.
//         A label already in use is refused (the page-side raises its creation-failure event).
//     "plugin:webview|webview_close"   args {"label"}: closes a child web view.
//     "plugin:webview|set_webview_size" args {"label", "width", "height"}
//   Success values are null. A "plugin:" name the layer does not implement is refused.
//
//   "shell:start_dragging" (no args): starts moving the sender's window with the pointer; the
//   page-side drag region sends it on a primary-button press. Own-origin pages only.
//
//   Events: for every emit, each web view gets a call of
//       window.__TAV_EVENT__(event, payload)
//   when the page has defined that function; `event` is the name, `payload` the decoded JSON
//   payload. Events arriving before the page defines it are dropped.
//
// Pages of the program are served as tavolerina://localhost/<path> from the context's asset
// lookup; "/" is "index.html". A development build (TAV_DEVELOPMENT) loads the windows' pages
// from the UI development server instead. Web storage lives in <data
// folder>/tavolerina-tpv/webview.
//
// Threads: GTK and WebKit objects are touched on the main thread only; emit, exit and every
// reply may be called from any thread and are posted to it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands/app_handle.h"
#include "commands/invoke.h"
#include "platform/result.h"
#include "shell/app_context.h"

namespace tav::shell {

class App;

// Called on the main thread when a web view finished loading a page.
using PageLoadHook = std::function<void(const std::string& webview_label, const std::string& uri)>;

class Builder {
 public:
  Builder();

  // Adds a value to the managed state that command calls receive.
  template <class T>
  Builder& manage(T value) {
    state_->put(std::move(value));
    return *this;
  }
  Builder& invoke_handler(commands::CommandHandler handler);
  Builder& on_page_load(PageLoadHook hook);

  // The running application as commands see it; usable from any thread, also before run.
  std::shared_ptr<commands::AppHandle> handle() const;

  // Creates the configured windows and runs the application on the calling thread, which must
  // be the main thread, until it exits: an exit request (its code) or the last window closed
  // (0). Fails when the display cannot be opened or the context cannot be used.
  Result<int> run(AppContext context);

 private:
  std::shared_ptr<commands::ManagedState> state_;
  commands::CommandHandler handler_;
  PageLoadHook page_load_;
  std::shared_ptr<App> app_;
};

}  // namespace tav::shell
