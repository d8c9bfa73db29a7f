// Base services: the data folder, the growing blocking pool, lower-casing, quoting, the caught
// exception line, system-call errors, the private temp folder and UTF-8 validity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>

#include "platform/blocking_pool.h"
#include "platform/console.h"
#include "platform/data_dir.h"
#include "platform/errno_error.h"
#include "platform/lowercase.h"
#include "platform/quoted.h"
#include "platform/runtime.h"
#include "platform/temp_dir.h"
#include "platform/utf8.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// Puts one environment variable back when the scope ends, also when an ASSERT leaves the test
// early. Tests in one process share the environment, so a changed value would otherwise leak into
// the next one.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    // Left empty when the variable was not set, which differs from set to an empty text: the
    // destructor then removes it again.
    if (v != nullptr) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataDir, XdgDataHomeElseHomeLocalShare) {
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // An absolute XDG_DATA_HOME is taken as it stands. The relative one set next counts as not set,
  // so the folder comes from HOME, just as it does after the variable is removed.
  EXPECT_EQ(platform::roaming_data_dir(), std::filesystem::path("/srv/data"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/caja", 1);
  EXPECT_EQ(platform::roaming_data_dir(), std::filesystem::path("/home/caja/.local/share"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::roaming_data_dir(), std::filesystem::path("/home/caja/.local/share"));
}

TEST(BlockingPool, HungJobsNeverHoldBackALaterOne) {
  platform::BlockingPool pool(200ms);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Eight jobs block until `release` is set. The ninth can only finish within its 5 s if the pool
  // starts another thread instead of queueing behind them.
  for (int i = 0; i < 8; ++i) {
    pool.submit([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    });
  }
  std::promise<void> done;
  pool.submit([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  // Eight blocked threads and the one that ran the last job, which is still within its idle time
  // of 200 ms.
  EXPECT_GE(pool.thread_count(), 9u);
  {
    // The flag changes under the mutex, so that no job can miss the notification between testing
    // the flag and going to sleep.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Idle threads end after their idle time.
  for (int i = 0; i < 100 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(50ms);
  // The loop above gives up after 100 rounds of 50 ms, about 5 s. With no idle time left to run
  // out, a pool that keeps no threads must be empty.
  EXPECT_EQ(pool.thread_count(), 0u);
}

// The kept thread outlasts its idle time and takes the next job itself: no thread starts for it.
TEST(BlockingPool, KeptThreadWaitsForTheJobAfterAQuietSpell) {
  // The second argument is the number of threads that stay when idle; the test above leaves it out
  // and ends with none.
  platform::BlockingPool pool(100ms, 1);
  std::promise<std::thread::id> first, second;
  pool.submit([&] { first.set_value(std::this_thread::get_id()); });
  auto first_thread = first.get_future().get();
  // Four times the idle time, so a thread that was not kept would be gone by now.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(pool.thread_count(), 1u);
  pool.submit([&] { second.set_value(std::this_thread::get_id()); });
  // An id can be reused after its thread has ended, so this proves something only together with
  // the count of 1 checked before the second job.
  EXPECT_EQ(second.get_future().get(), first_thread);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(Runtime, BlockingJobResultComesBackOnTheIoThreadsAndAThrowGivesNone) {
  auto rt = platform::Runtime::create(2);
  ASSERT_TRUE(rt.ok());
  // The callbacks receive an optional: the job's value, or nothing when it threw, so an exception
  // in a job reaches the caller without ending a pool thread.
  std::promise<std::optional<int>> ok, thrown;
  (*rt)->run_blocking([] { return 42; }, [&](std::optional<int> r) { ok.set_value(r); });
  (*rt)->run_blocking([]() -> int { throw std::runtime_error("job fault"); },
                      [&](std::optional<int> r) { thrown.set_value(r); });
  auto a = ok.get_future();
  auto b = thrown.get_future();
  ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(a.get(), 42);
  EXPECT_FALSE(b.get().has_value());
}

// A connection's last reference may be a pool job's capture; it must go while the io context
// it belongs to still stands.
TEST(Runtime, AJobStillRunningIsReleasedBeforeTheRuntimeGoes) {
  auto rt = platform::Runtime::create(1);
  ASSERT_TRUE(rt.ok());
  std::atomic<bool> released{false};
  // A shared_ptr built with a deleter calls it even for a null pointer, so the flag is set at the
  // moment the last reference goes. The job takes that reference over by move.
  std::shared_ptr<void> capture(nullptr, [&](void*) { released = true; });
  std::promise<void> started;
  (*rt)->blocking().submit([capture = std::move(capture), &started] {
    started.set_value();
    std::this_thread::sleep_for(200ms);
  });
  // Makes sure that the job is running, not merely queued, when the runtime is torn down.
  started.get_future().wait();
  // Has to wait out the rest of the job's 200 ms and destroy its captures before returning; the
  // flag is read straight afterwards, with no wait.
  rt->reset();
  EXPECT_TRUE(released);
}

TEST(Lowercase, FullUnicodeMappings) {
  // The result can depend on the neighbours and change its length: in ΣΑΣ the same capital gives σ
  // at the start and ς at the end, and İ grows from two bytes to three.
  const std::pair<const char*, const char*> cases[] = {
      {"Bar CASA", "bar casa"}, {"ÁÉÍÓÚ Ñandú", "áéíóú ñandú"},
      {"ΣΑΣ", "σας"},                              // final sigma
      {"İ", "i\xCC\x87"},                          // one character becomes two
      {"NETWORK", "network"},   {" USB", " usb"},  // no trimming
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::unicode_lower(in), out) << in;
}

TEST(Lowercase, AsciiOnlyLeavesOtherBytes) {
  EXPECT_EQ(platform::ascii_lower("Content-TYPE"), "content-type");
  // Only A to Z change. The bytes of Á and Ñ lie above 0x7F and pass through, which is also why Ñ
  // and ñ do not compare equal below.
  EXPECT_EQ(platform::ascii_lower("ÁRBOL Ñ"), "Árbol Ñ");
  EXPECT_TRUE(platform::ascii_iequals("LocalHost", "localhost"));
  EXPECT_FALSE(platform::ascii_iequals("localhost", "localhost."));
  EXPECT_FALSE(platform::ascii_iequals("Ñ", "ñ"));
}

TEST(Console, ACaughtExceptionIsLoggedOnceWithWhereItWasCaught) {
  ConsoleCapture cap;
  try {
    throw std::runtime_error("disk gone");
  } catch (...) {
    // Takes no exception argument, so it has to be called inside the handler, while the exception
    // is still current.
    console::log_caught("the test's first step");
  }
  try {
    // An int has no what(), so the line falls back to a fixed text.
    throw 7;
  } catch (...) {
    console::log_caught("the second");
  }
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(),
            "exception caught in the test's first step: disk gone\n"
            "exception caught in the second: unknown exception\n");
}

TEST(ErrnoError, TheSystemsTextAfterWhatFailed) {
  EXPECT_EQ(platform::errno_error(ENOENT).message(), "No such file or directory");
  EXPECT_EQ(platform::errno_error(EACCES, "cannot open x").message(),
            "cannot open x: Permission denied");
}

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"a \"b\" c", R"("a \"b\" c")"},
      {"C:\\x", R"("C:\\x")"},
      {"tab\tline\ncr\r", R"("tab\tline\ncr\r")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"año €", "\"año €\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::quoted(in), out) << in;
}

TEST(TempDir, PrivateFolderAndExclusiveFiles) {
  EnvGuard run("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  auto dir = platform::user_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the folder would fail the S_ISDIR
  // check.
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same prefix and suffix twice must still give two files, so the name needs a part that
  // differs.
  auto a = platform::create_private_file(*dir, "temp_print_image_1_", ".png");
  auto b = platform::create_private_file(*dir, "temp_print_image_1_", ".png");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path, b->path);
  // Asks the open descriptor, so the mode is that of the very file that was created.
  ASSERT_EQ(::fstat(a->fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(a->path.filename().string().rfind("temp_print_image_1_", 0), 0u);
  ::close(a->fd);
  ::close(b->fd);
  std::filesystem::remove(a->path);
  std::filesystem::remove(b->path);

  // A runtime folder that others can read is not used.
  TempDir open_dir;
  ::chmod(open_dir.path().c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", open_dir.path().c_str(), 1);
  auto fallback = platform::user_temp_dir();
  ASSERT_TRUE(fallback.ok());
  // With mode 0755 others may list the folder, so another place is chosen and the call still
  // succeeds.
  EXPECT_NE(*fallback, open_dir.path());
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(platform::is_valid_utf8("año \xF0\x9F\x98\x80"));
  // In order: an overlong form of the slash, the surrogate U+D800, U+110000 just past the last
  // code point, a three-byte character cut after two, and a lone continuation byte.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(platform::is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace tav::test
