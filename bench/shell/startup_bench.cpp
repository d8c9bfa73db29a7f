// Prints the time from process start to the first page's load event and the resident memory
// of this (the UI) process once idle, for the desktop layer with the program's own context.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "commands/dispatcher.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace {

// Seconds since this process started, from the kernel's record of its start (10 ms steps).
double process_age_seconds() {
  // The name field in /proc/self/stat is in parentheses and may itself hold spaces or a ')', so
  // splitting the whole line on blanks could shift the fields. Cutting after the last ')' and its
  // space makes field 3 the first one read.
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Each pass overwrites `field`, so the loop ends holding field 22, the start time in clock ticks
  // since boot.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  // With 100 ticks a second, 123456 ticks become 1234.56 seconds after boot.
  double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  // The start time counts from boot with suspended time included, and CLOCK_BOOTTIME does the
  // same; another clock would not subtract correctly.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started;
}

long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The prefix is six characters long; std::stol skips the padding after it and stops at the
    // unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  auto main_start = std::chrono::steady_clock::now();
  tav::test::XSession x(false);
  if (!x.ok()) {
    std::fprintf(stderr, "no X server: %s\n", x.failure().c_str());
    return 1;
  }
  double x_ready =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - main_start).count();
  // The display and the data directory are set before the builder exists, so whatever it starts
  // finds both.
  setenv("DISPLAY", x.display().c_str(), 1);
  tav::test::TempDir data_dir;
  setenv("XDG_DATA_HOME", data_dir.path().c_str(), 1);

  tav::shell::Builder builder;
  builder.invoke_handler(tav::commands::dispatch_command);
  auto app = builder.handle();
  double first_load = -1, first_load_after_x = -1;
  builder.on_page_load([&](const std::string&, const std::string&) {
    // Later loads return here, so the first time stands and only one exit thread is started.
    if (first_load >= 0) return;
    first_load = process_age_seconds();
    first_load_after_x =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - main_start).count() -
        x_ready;
    // Let the page settle, then measure and leave.
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      app->exit(0);
    }).detach();
  });
  long idle_rss = -1;
  std::thread sampler([&] {
    while (first_load < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The reading falls about half a second before the exit, which comes three seconds after the
    // load.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    idle_rss = resident_kib();
  });
  auto status = builder.run(tav::app::generate_app_context());
  sampler.join();
  if (!status || first_load < 0) {
    std::fprintf(stderr, "the page never loaded\n");
    return 1;
  }
  std::printf("process start to first page load: %.0f ms (includes %.0f ms starting Xvfb)\n",
              first_load * 1000, x_ready * 1000);
  std::printf("desktop layer start to first page load: %.0f ms\n", first_load_after_x * 1000);
  std::printf("UI process resident memory once idle: %ld KiB\n", idle_rss);
  return 0;
}
