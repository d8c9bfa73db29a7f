// Private Xvfb and openbox for window tests; window lookup and close through Xlib.
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Gives window tests an X display of their own and looks at its windows as a separate client.
// XSession starts Xvfb, learns the display number through a pipe, and may then start openbox and
// wait until it manages the screen; its destructor ends both through end_process. The lookup
// functions share no connection: a Connection is opened for one round or one call and closed after
// it. wait_for_window collects candidates and describes them, and the id it returns is what
// read_window and request_close take.
void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  // About 1 s (50 times 20 ms) has passed without an exit. SIGKILL cannot be caught, so the
  // blocking wait that follows comes to an end and leaves no zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Errors of windows that vanish between two requests are expected while polling.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Connection {
  explicit Connection(const std::string& name) : dpy(XOpenDisplay(name.c_str())) {
    // Xlib's default handler ends the whole process on a protocol error. The handler belongs to
    // the process, not to this connection, and stays set after the connection closes.
    if (dpy) XSetErrorHandler(ignore_errors);
  }
  ~Connection() {
    if (dpy) XCloseDisplay(dpy);
  }
  Display* dpy;
};

// A window manager that follows the EWMH convention puts this property on the root window, so its
// presence shows that the manager is at work, not just that its process exists.
bool has_wm(Display* dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type,
                                  &format, &n, &after, &data) == Success &&
               n == 1;
  if (data) XFree(data);
  return found;
}

std::string text_property(Display* dpy, Window w, const char* name, const char* type_name) {
  Atom prop = XInternAtom(dpy, name, False);
  Atom type = XInternAtom(dpy, type_name, False);
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so at most 4096 bytes are read and a longer text is cut. A
  // missing property or one of another type leaves the result empty.
  if (XGetWindowProperty(dpy, w, prop, 0, 1024, False, type, &actual, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), n);
  }
  if (data) XFree(data);
  return out;
}

// Gathers what the tests compare from several separate requests. The window may vanish between
// them; a field whose request fails keeps its default, so the result can be partly filled.
XWindow describe(Display* dpy, Window w) {
  XWindow info;
  info.id = w;
  info.title = text_property(dpy, w, "_NET_WM_NAME", "UTF8_STRING");
  // Older clients set only WM_NAME, so it serves when the UTF-8 name is missing or empty.
  if (info.title.empty()) info.title = text_property(dpy, w, "WM_NAME", "STRING");
  XClassHint hint;
  if (XGetClassHint(dpy, w, &hint)) {
    info.wm_class = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  XWindowAttributes attrs;
  if (XGetWindowAttributes(dpy, w, &attrs)) {
    info.width = attrs.width;
    info.height = attrs.height;
    info.viewable = attrs.map_state == IsViewable;
  }
  XSizeHints hints;
  long supplied = 0;
  if (XGetWMNormalHints(dpy, w, &hints, &supplied)) {
    // A size counts as fixed only when both limits were supplied and agree in both directions;
    // without the flags the min and max fields mean nothing.
    info.fixed_size = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                      hints.min_width == hints.max_width && hints.min_height == hints.max_height;
  }
  {
    Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, wm_state, 0, 2, False, wm_state, &actual, &format, &n, &after,
                           &data) == Success &&
        data != nullptr && n >= 1) {
      // Xlib hands over 32-bit properties as an array of long, even where long has 64 bits, so the
      // cast must not be to a 32-bit type. The first item is the state.
      info.iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    }
    if (data) XFree(data);
  }
  Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
  Atom fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, state, 0, 64, False, XA_ATOM, &actual, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    // The property lists the states now in force, in no fixed order, so the whole list is
    // searched. Atom is as wide as long, which is how Xlib stores the items.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i)
      info.fullscreen = info.fullscreen || atoms[i] == fullscreen;
  }
  if (data) XFree(data);
  return info;
}

// Client windows carry WM_STATE once mapped; search the tree for them.
void collect(Display* dpy, Window w, std::vector<Window>& out, int depth) {
  // The root is depth 0, so the search covers it and four levels below. Clients are rarely
  // children of the root, since a window manager puts its frames between.
  if (depth > 4) return;
  Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  // A length of zero asks only whether the property exists: the actual type comes back as None
  // when it does not.
  if (XGetWindowProperty(dpy, w, wm_state, 0, 0, False, AnyPropertyType, &actual, &format, &n,
                         &after, &data) == Success &&
      actual != None) {
    out.push_back(w);
  }
  if (data) XFree(data);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
    // The search goes on below a window that matched too, so one branch can add several windows.
    for (unsigned int i = 0; i < count; ++i) collect(dpy, children[i], out, depth + 1);
    if (children) XFree(children);
  }
}

}  // namespace

// Returns early with failure_ set when a step fails. The object is still constructed then, so the
// destructor runs and ends what was started.
XSession::XSession(bool window_manager) {
  int fds[2];
  if (pipe(fds) != 0) {
    failure_ = "pipe";
    return;
  }
  // Everything the child needs is made before fork: it may not allocate after it.
  std::string fd = std::to_string(fds[1]);
  server_ = fork();
  if (server_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    dup2(devnull, STDOUT_FILENO);
    // With -displayfd the server picks a free display number and writes it to the pipe once it is
    // ready, so parallel sessions do not collide. -noreset keeps it from resetting when the last
    // client leaves, which happens between the short connections used here.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its write end: otherwise read would not see the end of the pipe when
  // Xvfb fails to start, and the loop would run its full 15 s.
  close(fds[1]);
  std::string number;
  auto until = Clock::now() + 15s;
  while (Clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    // A timeout of 200 ms or an interrupted poll only leads back to the deadline check.
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    // The newline ends the number: "99\n" gives "99" and the display ":99".
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    failure_ = "Xvfb did not report a display";
    return;
  }
  std::string display = ":" + number;
  if (window_manager) {
    std::vector<std::string> env_text = {"DISPLAY=" + display};
    for (char** e = environ; *e != nullptr; ++e) {
      // The inherited DISPLAY is left out, so the new one is the only entry and openbox cannot
      // reach the user's screen.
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
    // A forked process is no proof of a working manager, so the root window is asked every 50 ms,
    // with a fresh connection per try.
    for (auto until_wm = Clock::now() + 15s; !up && Clock::now() < until_wm;) {
      Connection c(display);
      up = c.dpy && has_wm(c.dpy);
      if (!up) std::this_thread::sleep_for(50ms);
    }
    if (!up) {
      failure_ = "openbox did not start";
      return;
    }
  }
  // Set only after the steps asked for have succeeded.
  display_ = display;
}

// The manager goes first, while its display still exists. end_process passes over a pid that is
// not positive.
XSession::~XSession() {
  end_process(manager_);
  end_process(server_);
}

// The title must match exactly and the window must be viewable, so one that exists but is not yet
// mapped is waited for. The inner block closes the connection before the sleep.
std::optional<XWindow> wait_for_window(const std::string& display, const std::string& title,
                                       std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    {
      Connection c(display);
      if (c.dpy) {
        std::vector<Window> clients;
        collect(c.dpy, DefaultRootWindow(c.dpy), clients, 0);
        for (Window w : clients) {
          XWindow info = describe(c.dpy, w);
          if (info.title == title && info.viewable) return info;
        }
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

std::optional<XWindow> read_window(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.dpy) return std::nullopt;
  XWindowAttributes attrs;
  // Tells a window that is gone from one with default values, since describe itself reports no
  // failure.
  if (!XGetWindowAttributes(c.dpy, id, &attrs)) return std::nullopt;
  return describe(c.dpy, id);
}

// Asks the client to close as a window manager does for its close button. True means the event was
// sent, not that the window closed, so the caller has to wait for the effect.
bool request_close(const std::string& display, unsigned long id) {
  Connection c(display);
  if (!c.dpy) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(c.dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(c.dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  bool sent = XSendEvent(c.dpy, id, False, NoEventMask, &e) != 0;
  XFlush(c.dpy);
  return sent;
}

}  // namespace tav::test
