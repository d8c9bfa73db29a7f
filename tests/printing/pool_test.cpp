// Jobs on the growing pool for blocking work: printers that stop reading hold only their own
// jobs, and the system USB backend copes with a machine without the device.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/blocking_pool.h"
#include "platform/usb.h"
#include "printing/jobs.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

// Accepts connections but never reads them.
class DeafPrinter {
 public:
  DeafPrinter() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.9", &a.sin_addr);
    int small = 4096;  // a small window keeps the data a stalled connection absorbs small
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd_, 16);
    socklen_t len = sizeof(a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        accepted_.push_back(c);
      }
    });
  }
  ~DeafPrinter() { reset(); }

  // Waits until `n` connections were accepted, at most `limit`.
  bool wait_for(size_t n, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (accepted_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Resets every connection and stops listening.
  void reset() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    fd_ = -1;
    std::lock_guard lock(mutex_);
    for (int c : accepted_) {
      linger l{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
      ::close(c);
    }
    accepted_.clear();
  }

  uint16_t port = 0;

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> accepted_;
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
  ASSERT_TRUE(deaf.wait_for(3, std::chrono::seconds(20)));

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
  deaf.reset();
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
