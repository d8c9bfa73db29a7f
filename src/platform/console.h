// The program's log: whole lines to standard output (progress) and standard error (failures).
#pragma once

#include <string>
#include <string_view>

namespace tav::console {

// Each call writes its text with one write under one lock, so lines printed by the server,
// the jobs and the window thread never interleave inside a line. The text carries its own "\n".
void out(std::string_view text);
void err(std::string_view text);

// Where the lines go; tests replace it to read what an operation printed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(int stream, std::string_view text) = 0;  // stream: 1 or 2
};

// The exception being handled, inside a catch block: what() of a std::exception, "unknown
// exception" for anything else.
std::string current_exception_text();

// Inside a catch block that ends an exception's way: one line on standard error naming where
// it was caught and what it was, "exception caught in <where>: <text>".
void log_caught(std::string_view where);

// The one way a fatal error leaves: `line` and a line feed on standard error, then the process
// ends at once with status 101, running no destructors and no exit handlers (other threads may
// still be using what they would tear down).
[[noreturn]] void fatal_exit(std::string_view line);

// Installs a sink (nullptr restores the process's own descriptors). Not for use while other
// threads print.
void set_sink(Sink* sink);

}  // namespace tav::console
