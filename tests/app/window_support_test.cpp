// The window runs' own means, which their tests of moments rely on: the X servers they start
// side by side, the clicks they time, and the fake printer that holds a connection back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_printer.h"
#include "support/net_namespace.h"
#include "support/x_screen.h"
#include "support/x_session.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int display_number(const std::string& display) { return std::atoi(display.c_str() + 1); }

// Window tests run side by side, each in a network namespace of its own with its own X
// server: every server starts, and each on a number of its own, since the servers share the
// machine's files (their locks, the keyboard maps they compile) if not their sockets.
TEST(XSessions, StartedTogetherInNetworkNamespacesOfTheirOwnEachGetADisplay) {
  constexpr int kSessions = 8;
  std::vector<std::unique_ptr<NetNamespace>> spaces;
  for (int i = 0; i < kSessions; ++i) {
    spaces.push_back(std::make_unique<NetNamespace>());
    ASSERT_TRUE(spaces.back()->ok()) << spaces.back()->failure();
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::vector<std::unique_ptr<XSession>> sessions(kSessions);
    std::vector<std::string> failures(kSessions);
    std::barrier together(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
      threads.emplace_back([&, i] {
        auto inside = spaces[i]->enter();
        if (!inside) {
          failures[i] = spaces[i]->failure();
          together.arrive_and_drop();
          return;
        }
        together.arrive_and_wait();
        sessions[i] = std::make_unique<XSession>(false);
        if (!sessions[i]->ok()) failures[i] = sessions[i]->failure();
      });
    }
    for (auto& t : threads) t.join();
    std::set<int> numbers;
    for (int i = 0; i < kSessions; ++i) {
      ASSERT_EQ(failures[i], "") << "session " << i;
      numbers.insert(display_number(sessions[i]->display()));
    }
    EXPECT_EQ(numbers.size(), static_cast<size_t>(kSessions)) << "two sessions share a number";
    sessions.clear();
  }
}

// Xvfb's lock of a display number, as a server of this process would hold it.
class HeldNumber {
 public:
  explicit HeldNumber(int number) : file_("/tmp/.X" + std::to_string(number) + "-lock") {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
    std::ofstream(file_) << pid;
  }
  ~HeldNumber() { std::filesystem::remove(file_); }
  HeldNumber(const HeldNumber&) = delete;
  HeldNumber& operator=(const HeldNumber&) = delete;

 private:
  std::filesystem::path file_;
};

// The first number of the run's own (TAV_TEST_DISPLAY, 0 when not set).
int pinned_number() {
  const char* pin = std::getenv("TAV_TEST_DISPLAY");
  if (pin == nullptr || *pin == '\0') return 0;
  return std::atoi(pin[0] == ':' ? pin + 1 : pin);
}

// A number that neither it nor the two after it a server of the machine holds, among the run's
// own: from the top of the numbers its sessions count through from the pin, which they reach
// last, so that neither another run nor the run's other sessions meet it.
int free_numbers(int first) {
  for (int n = first + XSession::kNumbersTried - 3; n >= first; --n) {
    bool free = true;
    for (int k = n; k < n + 3; ++k) {
      free = free && !std::filesystem::exists("/tmp/.X" + std::to_string(k) + "-lock") &&
             !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(k));
    }
    if (free) return n;
  }
  return -1;
}

TEST(XSessions, TheEnvironmentPinsTheFirstNumberAndAHeldOneIsPassedOver) {
  const char* run_pin = std::getenv("TAV_TEST_DISPLAY");
  const std::string pin = run_pin ? run_pin : "";
  const int n = free_numbers(pinned_number());
  ASSERT_GE(n, 0) << "no three free display numbers from " << pinned_number();
  ASSERT_EQ(setenv("TAV_TEST_DISPLAY", (":" + std::to_string(n)).c_str(), 1), 0);
  {
    XSession first(false);
    ASSERT_TRUE(first.ok()) << first.failure();
    EXPECT_EQ(first.display(), ":" + std::to_string(n));
  }
  {
    HeldNumber held(n);
    XSession first(false);
    XSession second(false);
    ASSERT_TRUE(first.ok()) << first.failure();
    ASSERT_TRUE(second.ok()) << second.failure();
    EXPECT_EQ(first.display(), ":" + std::to_string(n + 1));
    EXPECT_EQ(second.display(), ":" + std::to_string(n + 2));
  }
  ASSERT_EQ(setenv("TAV_TEST_DISPLAY", "x1", 1), 0);
  XSession refused(false);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.failure().find("TAV_TEST_DISPLAY"), std::string::npos) << refused.failure();
  if (run_pin) {
    setenv("TAV_TEST_DISPLAY", pin.c_str(), 1);
  } else {
    unsetenv("TAV_TEST_DISPLAY");
  }
}

// A window of the test's own over the whole screen, that records the pointer's buttons.
class ClickWatch {
 public:
  explicit ClickWatch(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t events =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_EXPOSURE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    // Mapped and shown once it is exposed.
    for (auto until = Clock::now() + 5s; !exposed_ && Clock::now() < until;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        exposed_ = (e->response_type & 0x7f) == XCB_EXPOSE;
        std::free(e);
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
  }
  ~ClickWatch() { xcb_disconnect(c_); }
  ClickWatch(const ClickWatch&) = delete;
  ClickWatch& operator=(const ClickWatch&) = delete;

  bool ok() const { return exposed_; }

  struct Button {
    bool press = false;
    int x = 0, y = 0;
    uint32_t time = 0;  // the server's own, in milliseconds of the monotonic clock
  };
  // The button events the display has sent so far: after a round trip, every event that the
  // server made before answering it is here.
  std::vector<Button> buttons() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    std::vector<Button> seen;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const uint8_t type = e->response_type & 0x7f;
      if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        seen.push_back({type == XCB_BUTTON_PRESS, b->event_x, b->event_y, b->time});
      }
      std::free(e);
    }
    return seen;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  bool exposed_ = false;
};

uint32_t server_ms(Clock::time_point t) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// The click is over when click_at returns, and its moment is the release's own: the time the
// display stamps on the release (its monotonic clock, as the steady clock here) lies between
// the moment click_at gives and its return, and close to both. A helper program (xdotool)
// clicks within a few milliseconds of its start but ends about 100 ms later: a test that
// waits for it kills, or watches the screen, that much after the click.
TEST(Clicks, AClickIsOverWhenItReturnsAndTimedAtItsRelease) {
  XSession x(false);
  ASSERT_TRUE(x.ok()) << x.failure();
  ClickWatch watch(x.display());
  ASSERT_TRUE(watch.ok()) << "the watching window never showed";
  for (auto [px, py] : {std::pair{100, 120}, std::pair{100, 120}, std::pair{640, 400}}) {
    SCOPED_TRACE("at " + std::to_string(px) + ", " + std::to_string(py));
    Clock::time_point clicked;
    ASSERT_EQ(click_at(x.display(), px, py, &clicked), "");
    const Clock::time_point returned = Clock::now();
    const std::vector<ClickWatch::Button> seen = watch.buttons();
    ASSERT_EQ(seen.size(), 2u) << "a press and a release, before click_at returned";
    EXPECT_TRUE(seen[0].press);
    EXPECT_FALSE(seen[1].press);
    for (const auto& b : seen) {
      EXPECT_EQ(b.x, px);
      EXPECT_EQ(b.y, py);
    }
    // The server's clock counts whole milliseconds, and a coarse one may lag by one more.
    const auto release = static_cast<int64_t>(seen[1].time);
    EXPECT_GE(release, static_cast<int64_t>(server_ms(clicked)) - 2);
    EXPECT_LE(release, static_cast<int64_t>(server_ms(returned)) + 1);
    // Room for a busy machine's scheduling, well short of xdotool's 100 ms.
    EXPECT_LT(release - static_cast<int64_t>(server_ms(clicked)), 80)
        << "the click's moment lies well before its release";
    EXPECT_LT(static_cast<int64_t>(server_ms(returned)) - release, 80)
        << "click_at returned well after the release: whatever a test does next comes late";
  }
}

// A connection tried during a hold comes through once it is over, at the client's next try;
// one that stood before the hold is read during it.
TEST(FakePrinterHold, AConnectionTriedDuringAHoldComesThroughAfterIt) {
  NetNamespace ns;
  ASSERT_TRUE(ns.ok()) << ns.failure();
  auto inside = ns.enter();
  ASSERT_TRUE(inside.has_value()) << ns.failure();
  FakePrinter printer;
  auto connect_to = [&]() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(printer.port());
    ::inet_pton(AF_INET, printer.host().c_str(), &a.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  const int before = connect_to();
  ASSERT_TRUE(printer.wait_started(0, 0ms) == std::nullopt);
  const Clock::time_point held = Clock::now();
  printer.hold_connections(300ms);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::send(before, "a", 1, MSG_NOSIGNAL), 1);
  auto first = printer.wait_started(1, 200ms);
  ASSERT_TRUE(first.has_value()) << "the earlier connection was not read during the hold";
  EXPECT_LT(*first - held, 300ms);
  ::close(before);

  const Clock::time_point tried = Clock::now();
  const int during = connect_to();
  const Clock::time_point connected = Clock::now();
  ASSERT_EQ(::send(during, "b", 1, MSG_NOSIGNAL), 1);
  ::close(during);
  auto second = printer.wait_started(2, 5s);
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(connected - held, 300ms) << "the connection came through during the hold";
  EXPECT_GE(*second - tried, 900ms) << "not at the client's next try";
  EXPECT_EQ(printer.connections(), 2) << "the printer's own plug counts as a connection";
  auto a = printer.next_ticket(1s);
  auto b = printer.next_ticket(1s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, "a");
  EXPECT_EQ(*b, "b");
  EXPECT_FALSE(printer.next_ticket(100ms).has_value()) << "the plug left a ticket";
}

}  // namespace
}  // namespace tav::test
