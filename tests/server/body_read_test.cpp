// How the server reads a large request body, seen from the socket: this test's own recv and
// recvmsg stand in front of the C library's for the whole process and note how much each read
// of the server's side of a connection asks for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "server_fixture.h"

namespace {

// The server's port (0: nothing noted), and what its reads asked for.
std::atomic<uint16_t> watched_port{0};
std::atomic<std::size_t> largest_read{0};
std::atomic<int64_t> reads{0};

void note_read(int fd, std::size_t asked) {
  const uint16_t port = watched_port.load();
  if (port == 0) return;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  if (local.sin_family != AF_INET || ntohs(local.sin_port) != port) return;
  reads.fetch_add(1);
  for (std::size_t seen = largest_read.load(); asked > seen;) {
    if (largest_read.compare_exchange_weak(seen, asked)) break;
  }
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, std::size_t size, int flags) {
  static const auto next = real<ssize_t (*)(int, void*, std::size_t, int)>("recv");
  note_read(fd, size);
  return next(fd, buffer, size, flags);
}

extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  static const auto next = real<ssize_t (*)(int, msghdr*, int)>("recvmsg");
  std::size_t asked = 0;
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) asked += message->msg_iov[i].iov_len;
  note_read(fd, asked);
  return next(fd, message, flags);
}

namespace tav::test {
namespace {

using BodyRead = ServerFixture;

// A connection's buffer starts small and every request empties it, so reads that followed its
// size asked for 512 bytes at a time and a body of hundreds of MB took tens of seconds to come
// in. A body asks for its rest, up to 64 KiB a read.
TEST_F(BodyRead, ALargeBodyIsReadUpTo64KiBAtATime) {
  start();
  constexpr std::size_t kBody = std::size_t{8} << 20;
  const std::string body = R"({"zones":[],"padding":")" + std::string(kBody, 'x') + R"("})";
  watched_port = port_;
  const HttpReply reply = post("/api/sync/full", body);
  watched_port = 0;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(largest_read.load(), std::size_t{65536}) << "in " << reads.load() << " reads";
}

}  // namespace
}  // namespace tav::test
