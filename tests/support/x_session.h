// A private X server (Xvfb) for window tests, optionally with a window manager, and the few
// X queries the tests make of the windows on it, safe to make beside GTK in the same process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tav::test {

class XSession {
 public:
  // Starts Xvfb (1280 x 800) on the first display number that no server of the machine holds,
  // in any network namespace, from 0 or from the number that TAV_TEST_DISPLAY gives, and, when
  // asked, openbox on it. ok() is false when either cannot be started within a few seconds.
  explicit XSession(bool window_manager);
  // How many numbers from the first it tries before it gives up.
  static constexpr int kNumbersTried = 64;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& failure() const { return failure_; }

 private:
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string failure_;
};

struct XWindow {
  unsigned long id = 0;
  std::string title;     // _NET_WM_NAME, else WM_NAME
  std::string wm_class;  // the class part of WM_CLASS
  int width = 0;
  int height = 0;
  bool fullscreen = false;  // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
  bool viewable = false;
  bool fixed_size = false;  // WM_NORMAL_HINTS: minimum size equals maximum size
  int fixed_width = 0;      // and that size, when fixed
  int fixed_height = 0;
  bool iconic = false;  // WM_STATE is IconicState (minimized)
};

// Waits, polling, until a viewable top-level client window with this title shows; none when it
// does not show within `limit`.
std::optional<XWindow> wait_for_window(const std::string& display, const std::string& title,
                                       std::chrono::milliseconds limit);

// Reads the window again (none when it is gone).
std::optional<XWindow> read_window(const std::string& display, unsigned long id);

// The viewable override-redirect windows the display shows (menus, a selector's open list,
// tooltips): windows the window manager does not manage.
std::vector<unsigned long> popup_windows(const std::string& display);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& display, unsigned long id);

// Asks the window manager to take the window out of full screen (_NET_WM_STATE), as the
// program's window is when not full screen.
bool leave_fullscreen(const std::string& display, unsigned long id);

// Where the window's top left corner stands on the screen; none when it is gone.
std::optional<std::pair<int, int>> screen_origin(const std::string& display, unsigned long id);

// _NET_WM_ICON of the window: for each size its width, its height, then ARGB pixels; empty
// when the window has none.
std::vector<unsigned long> window_icon_property(const std::string& display, unsigned long id);

// Stands in for a window manager on a display that runs none: it tells clients it supports full
// screen, and changes a window's full-screen state and size only when the test says so, in the
// order and with the delay between them that the test chooses, as a slow manager might.
class StandInWindowManager {
 public:
  explicit StandInWindowManager(const std::string& display);
  ~StandInWindowManager();
  StandInWindowManager(const StandInWindowManager&) = delete;
  StandInWindowManager& operator=(const StandInWindowManager&) = delete;

  bool ok() const;
  // Waits until a viewable top-level window with this title shows, then manages it.
  std::optional<unsigned long> wait_for_window(const std::string& title,
                                               std::chrono::milliseconds limit);
  // Sets the window's _NET_WM_STATE to full screen, or to nothing.
  bool set_fullscreen(unsigned long id, bool on);
  bool resize(unsigned long id, int width, int height);

 private:
  class Connection;
  std::unique_ptr<Connection> c_;
  unsigned long check_window_ = 0;
};

}  // namespace tav::test
