// Jobs on the growing pool for blocking work: printers that stop reading hold only their own
// jobs, and the system USB backend copes with a machine without the device.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "platform/blocking_pool.h"
#include "platform/usb.h"
#include "printing/jobs.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

// Completes connections (the kernel's backlog) but never accepts or reads them.
struct DeafPrinter {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port = 0;
  DeafPrinter() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.9", &a.sin_addr);
    int small = 4096;  // a small window keeps the data a stalled connection absorbs small
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd, 16);
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~DeafPrinter() { close(); }
  // Resets every connection still waiting in the backlog.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

TEST(JobPool, StalledPrintersDoNotHoldBackOthers) {
  platform::BlockingPool pool;
  DeafPrinter deaf;
  // More than the connection's buffers take, so a send blocks until its time-out.
  std::vector<TicketElement> huge;
  for (int i = 0; i < 40000; ++i) huge.push_back({Text{std::string(60, 'x'), std::nullopt}});

  std::vector<std::future<Result<void>>> stalled;
  for (int i = 0; i < 3; ++i) {
    auto done = std::make_shared<std::promise<Result<void>>>();
    stalled.push_back(done->get_future());
    pool.submit([done, &deaf, &huge] {
      done->set_value(print_network_job("127.0.0.9", deaf.port, std::nullopt, huge, {}, 50));
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  test::FakePrinter good;
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto quick = done->get_future();
  pool.submit([done, &good] {
    done->set_value(open_drawer_network_job(good.host(), good.port(), std::nullopt));
  });
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_TRUE(quick.get().ok());
  EXPECT_EQ(good.next_ticket(), test::hex_bytes("1B 70 00 19 FA"));

  for (auto& s : stalled) {
    EXPECT_EQ(s.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  deaf.close();
  for (auto& s : stalled) {
    ASSERT_EQ(s.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    Result<void> r = s.get();
    // Under load a stalled job may not have connected before the listener went away.
    ASSERT_FALSE(r.ok());
    const std::string& m = r.error().message();
    EXPECT_TRUE(m.rfind("IO error: ", 0) == 0 || m == "Failed to open network driver") << m;
  }
}

TEST(JobPool, SendTimeOutEndsAStalledJob) {
  DeafPrinter deaf;
  std::vector<TicketElement> big;
  for (int i = 0; i < 40000; ++i) big.push_back({Text{std::string(60, 'x'), std::nullopt}});
  // With a connect time-out the sends use it too.
  Result<void> r =
      print_network_job("127.0.0.9", deaf.port, std::chrono::milliseconds(200), big, {}, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: Connection timed out");
}

TEST(SystemUsb, AbsentDeviceIsAnErrorNotACrash) {
  auto list = platform::system_usb().list_printers();
  if (list.ok()) {
    for (const auto& d : *list) EXPECT_NE(d.vendor_id | d.product_id, 0);
  }
  auto open = platform::system_usb().open_printer(0xFFFE, 0xFFFE);
  ASSERT_FALSE(open.ok());
  EXPECT_FALSE(open.error().message().empty());
}

}  // namespace
}  // namespace tav::printing
