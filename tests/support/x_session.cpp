// Private Xvfb and openbox for window tests; window lookup, close and icon through xcb.
//
// The tests run GTK in their own process while a test thread looks at its windows. Xlib
// serialises XOpenDisplay and XSetErrorHandler on one process-wide lock, and GDK takes that
// lock while it holds a server grab; a test thread opening a display just then waits for a
// reply the grabbed server never sends, with the lock held, and both threads stop for good.
// xcb keeps no process-wide state, so a probe can only wait for the grab to end.
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Errors of windows that vanish between two requests are expected while polling: every
// request is checked through its reply, which is then simply missing.
class Connection {
 public:
  explicit Connection(const std::string& name) : c_(xcb_connect(name.c_str(), &screen_)) {}
  ~Connection() { xcb_disconnect(c_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_connection_t* get() const { return c_; }

  xcb_window_t root() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen_ && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
  }

  xcb_atom_t atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The property's value, up to `units` 32-bit units of it; none when the window or the
  // property is missing or of another type.
  Reply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                           uint32_t units) const {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, units), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE ||
        (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type)) {
      return nullptr;
    }
    return reply;
  }

  std::string text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) const {
    auto reply = property(w, prop, type, 1024);
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }

  std::vector<uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                  uint32_t units) const {
    auto reply = property(w, prop, type, units);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
  }

 private:
  int screen_ = 0;
  xcb_connection_t* c_;
};

bool has_wm(const Connection& c) {
  return c.cardinals(c.root(), c.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1).size() == 1;
}

// WM_NORMAL_HINTS: flags, then x, y, width, height, then minimum and maximum sizes.
constexpr uint32_t kMinSizeHint = 1u << 4;
constexpr uint32_t kMaxSizeHint = 1u << 5;
constexpr uint32_t kIconicState = 3;

// None when the window is gone.
std::optional<XWindow> describe(const Connection& c, xcb_window_t w) {
  xcb_connection_t* conn = c.get();
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr));
  if (!attrs) return std::nullopt;
  XWindow info;
  info.id = w;
  info.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  info.title = c.text(w, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"));
  if (info.title.empty()) info.title = c.text(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  // WM_CLASS holds the instance name and the class name, each ending in a zero byte.
  std::string wm_class = c.text(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (auto end = wm_class.find('\0'); end != std::string::npos) {
    info.wm_class = std::string(wm_class.c_str() + end + 1);
  }
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
  if (geometry) {
    info.width = geometry->width;
    info.height = geometry->height;
  }
  auto hints = c.cardinals(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
  if (hints.size() >= 9) {
    info.fixed_size = (hints[0] & kMinSizeHint) && (hints[0] & kMaxSizeHint) &&
                      hints[5] == hints[7] && hints[6] == hints[8];
    if (info.fixed_size) {
      info.fixed_width = static_cast<int>(hints[5]);
      info.fixed_height = static_cast<int>(hints[6]);
    }
  }
  xcb_atom_t wm_state = c.atom("WM_STATE");
  auto state = c.cardinals(w, wm_state, wm_state, 2);
  info.iconic = !state.empty() && state[0] == kIconicState;
  xcb_atom_t fullscreen = c.atom("_NET_WM_STATE_FULLSCREEN");
  for (uint32_t a : c.cardinals(w, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 64)) {
    info.fullscreen = info.fullscreen || a == fullscreen;
  }
  return info;
}

// Client windows carry WM_STATE once mapped; search the tree for them.
void collect(const Connection& c, xcb_atom_t wm_state, xcb_window_t w,
             std::vector<xcb_window_t>& out, int depth) {
  if (depth > 4) return;
  if (c.property(w, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0)) out.push_back(w);
  xcb_connection_t* conn = c.get();
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr));
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) collect(c, wm_state, children[i], out, depth + 1);
}

// Xvfb's own lock of a display number: a file in the temporary folder that names the server's
// process, shared by every network namespace of the machine.
std::optional<pid_t> lock_holder(int number) {
  const char* dir = std::getenv("TMPDIR");
  std::ifstream in(std::string(dir && *dir ? dir : "/tmp") + "/.X" + std::to_string(number) +
                   "-lock");
  long pid = 0;
  if (!(in >> pid)) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// The first display number to try: TAV_TEST_DISPLAY (":N" or "N") pins a run's displays to
// N and the numbers after it, so that two runs on one machine never meet; 0 when not set.
int first_display() {
  const char* pinned = std::getenv("TAV_TEST_DISPLAY");
  if (pinned == nullptr || *pinned == '\0') return 0;
  std::string text = pinned[0] == ':' ? pinned + 1 : pinned;
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoi(text);
}

// What the server wrote before it ended; empty while it runs.
std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

// Xvfb is given the display number rather than finding one itself (-displayfd): a server that
// chooses its number takes no lock, and one in a network namespace of its own then finds every
// number free and takes the first, as do the others started beside it in theirs. Each compiles
// its keyboard map into a file named after that number, which all of them share: one server
// deletes the file another is reading, and its keyboard, and so the server, fails. With a given
// number the server locks it for the whole machine, and refuses one that another server holds.
XSession::XSession(bool window_manager) {
  const int first = first_display();
  if (first < 0) {
    failure_ =
        "TAV_TEST_DISPLAY is not a display number: " + std::string(std::getenv("TAV_TEST_DISPLAY"));
    return;
  }
  std::string number;
  for (int n = first; n < first + kNumbersTried && number.empty(); ++n) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
      failure_ = "pipe";
      return;
    }
    // Everything the child needs is made before fork: it may not allocate after it.
    const std::string name = ":" + std::to_string(n);
    server_ = fork();
    if (server_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    std::string said;
    bool up = false, ended = false;
    // Up once it holds the lock and answers; a server of another network namespace that holds
    // the number may answer too, but never under our server's lock.
    for (auto until = Clock::now() + 15s; !up && !ended && Clock::now() < until;) {
      said += drain(err[0]);
      if (waitpid(server_, nullptr, WNOHANG) == server_) {
        ended = true;
        break;
      }
      if (lock_holder(n) == server_) {
        Connection c(name);
        up = c.ok();
      }
      if (!up) std::this_thread::sleep_for(20ms);
    }
    if (ended) {
      server_ = -1;
      said += drain(err[0]);
      close(err[0]);
      // Another server holds the number, or its socket: the next one.
      if (said.find("already active") != std::string::npos ||
          said.find("Cannot establish any listening sockets") != std::string::npos) {
        continue;
      }
      failure_ = "Xvfb " + name + " ended: " + (said.empty() ? "(it said nothing)" : said);
      return;
    }
    // The server ignores a broken pipe once it listens, and has nothing more to say.
    close(err[0]);
    if (!up) {
      end_process(server_);
      server_ = -1;
      failure_ = "Xvfb " + name + " did not answer within 15 s: " + said;
      return;
    }
    number = std::to_string(n);
  }
  if (number.empty()) {
    failure_ = "no free display from :" + std::to_string(first) +
               " to :" + std::to_string(first + kNumbersTried - 1);
    return;
  }
  std::string display = ":" + number;
  if (window_manager) {
    std::vector<std::string> env_text = {"DISPLAY=" + display};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env_text.emplace_back(*e);
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    manager_ = fork();
    if (manager_ == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
      dup2(devnull, STDOUT_FILENO);
      execvpe("openbox", argv, env.data());
      _exit(127);
    }
    bool up = false;
    for (auto until_wm = Clock::now() + 15s; !up && Clock::now() < until_wm;) {
      Connection c(display);
      up = c.ok() && has_wm(c);
      if (!up) std::this_thread::sleep_for(50ms);
    }
    if (!up) {
      failure_ = "openbox did not start";
      return;
    }
  }
  display_ = display;
}

XSession::~XSession() {
  end_process(manager_);
  end_process(server_);
}

std::optional<XWindow> wait_for_window(const std::string& display, const std::string& title,
                                       std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    {
      Connection c(display);
      if (c.ok()) {
        std::vector<xcb_window_t> clients;
        collect(c, c.atom("WM_STATE"), c.root(), clients, 0);
        for (xcb_window_t w : clients) {
          auto info = describe(c, w);
          if (info && info->title == title && info->viewable) return info;
        }
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

std::optional<XWindow> read_window(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.ok()) return std::nullopt;
  return describe(c, static_cast<xcb_window_t>(id));
}

std::vector<unsigned long> popup_windows(const std::string& display) {
  Connection c(display);
  if (!c.ok()) return {};
  xcb_connection_t* conn = c.get();
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(conn, xcb_query_tree(conn, c.root()), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());
  std::vector<unsigned long> popups;
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
        conn, xcb_get_window_attributes(conn, children[i]), nullptr));
    if (attrs && attrs->override_redirect && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
      popups.push_back(children[i]);
    }
  }
  return popups;
}

bool request_close(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.ok()) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(id);
  event.type = c.atom("WM_PROTOCOLS");
  event.data.data32[0] = c.atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Sent unchecked, as a window manager does: a window already gone by now has closed.
  xcb_send_event(c.get(), 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // A round trip, so the server has taken the event before the connection ends.
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  return focus != nullptr;
}

bool leave_fullscreen(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.ok()) return false;
  constexpr uint32_t kRemove = 0;
  constexpr uint32_t kFromApplication = 1;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(id);
  event.type = c.atom("_NET_WM_STATE");
  event.data.data32[0] = kRemove;
  event.data.data32[1] = c.atom("_NET_WM_STATE_FULLSCREEN");
  event.data.data32[3] = kFromApplication;
  xcb_send_event(c.get(), 0, c.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  return focus != nullptr;
}

std::optional<std::pair<int, int>> screen_origin(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.ok()) return std::nullopt;
  Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      c.get(), xcb_translate_coordinates(c.get(), static_cast<xcb_window_t>(id), c.root(), 0, 0),
      nullptr));
  if (!at) return std::nullopt;
  return std::pair<int, int>{at->dst_x, at->dst_y};
}

std::vector<unsigned long> window_icon_property(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.ok()) return {};
  auto values = c.cardinals(static_cast<xcb_window_t>(id), c.atom("_NET_WM_ICON"),
                            XCB_ATOM_CARDINAL, 1u << 20);
  return {values.begin(), values.end()};
}

class StandInWindowManager::Connection : public tav::test::Connection {
 public:
  using tav::test::Connection::Connection;
};

StandInWindowManager::StandInWindowManager(const std::string& display)
    : c_(std::make_unique<Connection>(display)) {
  if (!c_->ok()) return;
  xcb_connection_t* conn = c_->get();
  const xcb_window_t root = c_->root();
  // The check window that EWMH clients look for, named on the root and on itself.
  const xcb_window_t check = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, check, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t supporting = c_->atom("_NET_SUPPORTING_WM_CHECK");
  for (xcb_window_t w : {root, check}) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, supporting, XCB_ATOM_WINDOW, 32, 1, &check);
  }
  const std::string name = "stand-in";
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, check, c_->atom("_NET_WM_NAME"),
                      c_->atom("UTF8_STRING"), 8, static_cast<uint32_t>(name.size()), name.data());
  const std::vector<xcb_atom_t> supported = {c_->atom("_NET_WM_STATE"),
                                             c_->atom("_NET_WM_STATE_FULLSCREEN")};
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, c_->atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                      32, static_cast<uint32_t>(supported.size()), supported.data());
  Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  if (sync) check_window_ = check;
}

StandInWindowManager::~StandInWindowManager() = default;

bool StandInWindowManager::ok() const { return c_->ok() && check_window_ != 0; }

std::optional<unsigned long> StandInWindowManager::wait_for_window(
    const std::string& title, std::chrono::milliseconds limit) {
  xcb_connection_t* conn = c_->get();
  for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, c_->root()), nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto info = describe(*c_, children[i]);
      if (!info || info->title != title || !info->viewable) continue;
      // Managed: WM_STATE NormalState, with no icon window.
      const xcb_atom_t wm_state = c_->atom("WM_STATE");
      const uint32_t state[2] = {1, XCB_WINDOW_NONE};
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, children[i], wm_state, wm_state, 32, 2,
                          state);
      xcb_flush(conn);
      return children[i];
    }
  }
  return std::nullopt;
}

bool StandInWindowManager::set_fullscreen(unsigned long id, bool on) {
  xcb_connection_t* conn = c_->get();
  const xcb_atom_t fullscreen = c_->atom("_NET_WM_STATE_FULLSCREEN");
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(id),
                      c_->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, on ? 1 : 0, &fullscreen);
  Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  return sync != nullptr;
}

bool StandInWindowManager::resize(unsigned long id, int width, int height) {
  xcb_connection_t* conn = c_->get();
  const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  xcb_configure_window(conn, static_cast<xcb_window_t>(id),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  return sync != nullptr;
}

}  // namespace tav::test
