// Whole-line console writes, safe from any thread.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace tav::console {
namespace {

// Sends what out, err, fatal_exit and log_caught print through emit, which holds g_mutex while one
// text goes to the installed sink or, without one, to the descriptor. set_sink swaps g_sink under
// that lock and takes no ownership.
std::mutex g_mutex;
Sink* g_sink = nullptr;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken stream is not the program's failure
    }
    // write may accept only part of the text; the rest goes round again under emit's lock.
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void emit(int stream, std::string_view text) {
  std::lock_guard lock(g_mutex);
  if (g_sink != nullptr) {
    g_sink->write(stream, text);
  } else {
    write_all(stream, text);
  }
}

}  // namespace

void out(std::string_view text) { emit(1, text); }
void err(std::string_view text) { emit(2, text); }

void fatal_exit(std::string_view line) {
  err(std::string(line) + "\n");
  std::_Exit(101);
}

std::string current_exception_text() {
  try {
    // Rethrows the exception being handled to learn its type; with none active, this would end the
    // process.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void log_caught(std::string_view where) {
  err("exception caught in " + std::string(where) + ": " + current_exception_text() + "\n");
}

void set_sink(Sink* sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink;
}

}  // namespace tav::console
