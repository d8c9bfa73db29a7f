// A downloaded body against its share of the budget: every buffer the body has had, the one it
// leaves and the one it moves to included, is counted in the share before it is allocated, also
// when the body is compressed and its announced length is the compressed one; a body that
// decodes past its limit ends there. This program's own allocator sees the buffers.
#include "pictures/picture_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "pictures/decode_budget.h"
#include "support/picture_server.h"
#include "support/test_pictures.h"

namespace {

// What the allocator saw of the blocks allocated on one download's thread of at least
// kWatchedBytes: the body's buffers, and nothing of libcurl's, which allocates with malloc.
struct Watch {
  const tav::pictures::DecodeBudget::Share* share = nullptr;
  size_t beside = 0;     // what the share held before the download
  size_t live = 0;       // the watched blocks not freed yet
  size_t most_over = 0;  // the most they ever passed what the share held beyond `beside`
};
thread_local Watch* t_watch = nullptr;
constexpr size_t kWatchedBytes = size_t{64} << 10;

// Before each block: its size and the watch that counts it.
struct alignas(std::max_align_t) BlockHead {
  size_t size;
  Watch* watch;
};

void* allocate(size_t size) {
  auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
  if (head == nullptr) return nullptr;
  head->size = size;
  head->watch = size >= kWatchedBytes ? t_watch : nullptr;
  if (Watch* w = head->watch) {
    w->live += size;
    const size_t held = w->share->bytes() - w->beside;
    if (w->live > held) w->most_over = std::max(w->most_over, w->live - held);
  }
  return head + 1;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  auto* head = static_cast<BlockHead*>(p) - 1;
  if (head->watch != nullptr) head->watch->live -= head->size;
  std::free(head);
}

void* allocate_or_throw(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate_or_throw(size); }
void* operator new[](size_t size) { return allocate_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace tav::pictures {
namespace {

using namespace std::chrono_literals;

// The decoder's limit scaled down, and no power of two, so that the step to it is cut short.
constexpr size_t kLimit = size_t{12} << 20;
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

class PictureDownload : public ::testing::Test {
 protected:
  // Downloads use the system's proxy settings; the loopback server must be reached directly.
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
  }
  test::PictureServer server_;
};

TEST_F(PictureDownload, TheShareHoldsEveryBufferOfTheBodyBeforeItIsAllocated) {
  // A PNG signature, then zeros: a few kilobytes that decode to four times the limit.
  server_.serve_gzip("/bomb.png", test::gzip(kPngSignature, 4 * kLimit));
  server_.serve_gzip("/compressed.png", test::gzip(kPngSignature, size_t{5} << 20));
  server_.serve("/plain.png", 200, kPngSignature + std::string(size_t{3} << 20, '\0'));
  struct Case {
    std::string path;
    std::string outcome;  // the body's size, or the error
  };
  const std::vector<Case> cases = {
      {"/bomb.png", "Failed to get bytes"},
      {"/compressed.png", std::to_string(kPngSignature.size() + (size_t{5} << 20))},
      {"/plain.png", std::to_string(kPngSignature.size() + (size_t{3} << 20))},
  };
  DecodeBudget budget(size_t{1} << 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DecodeBudget::Share share = budget.share();
    ASSERT_TRUE(share.grow_now(100));  // what the caller held already, the print's text
    Watch watch{&share, share.bytes()};
    t_watch = &watch;
    auto r = download_picture(server_.url(c.path), share, 20s, kLimit);
    t_watch = nullptr;
    EXPECT_EQ(r.ok() ? std::to_string(r->size()) : r.error().message(), c.outcome);
    if (!r.ok()) {
      EXPECT_NE(r.error().full().find("larger than " + std::to_string(kLimit)), std::string::npos)
          << r.error().full();
    }
    EXPECT_EQ(watch.most_over, 0u) << "the body's buffers passed what its share held";
    if (r.ok()) {
      EXPECT_EQ(share.bytes() - watch.beside, watch.live) << "what the body's buffer holds";
    }
  }
  EXPECT_EQ(budget.in_flight(), 0u);
}

}  // namespace
}  // namespace tav::pictures
