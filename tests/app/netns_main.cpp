// The main of test programs whose every test runs inside a private network namespace: the
// built program they start serves 127.0.0.1:5173 and prints to 127.0.0.x:9100 beside the
// other test runs of the machine. Without root or the ip tool the run fails; it never skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/net_namespace.h"
#include "support/x_session.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tav::test::NetNamespace ns;
  auto inside = ns.enter();
  if (!inside) {
    std::fprintf(stderr, "FAIL: no private network namespace: %s\n", ns.failure().c_str());
    return 1;
  }
  setenv("TAV_PRIVATE_NETNS", ns.name().c_str(), 1);
  // The program opens a window: the run's display, or a private one.
  std::unique_ptr<tav::test::XSession> x;
  if (std::getenv("DISPLAY") == nullptr) {
    x = std::make_unique<tav::test::XSession>(false);
    if (!x->ok()) {
      std::fprintf(stderr, "FAIL: no display: %s\n", x->failure().c_str());
      return 1;
    }
    setenv("DISPLAY", x->display().c_str(), 1);
  }
  return RUN_ALL_TESTS();
}
