// A fake ESC/POS printer: a loopback TCP listener that records every byte of each connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

class FakePrinter {
 public:
  // Listens on 127.0.0.<host_byte>; 0 picks a loopback address at random so parallel tests do
  // not meet. Port 0 takes a free port; a fixed one (9100, the print route's) is tried on
  // random addresses until one is free.
  explicit FakePrinter(int host_byte = 0, uint16_t port = 0);
  ~FakePrinter();
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

  // The bytes of the next connection that closed, or none after `timeout`.
  std::optional<std::string> next_ticket(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same, with the time its first byte arrived (for latency figures).
  struct Ticket {
    std::string bytes;
    std::chrono::steady_clock::time_point first_byte;
    // When the client ended the connection: a network printer's job is done then.
    std::chrono::steady_clock::time_point closed;
  };
  std::optional<Ticket> next_timed_ticket(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // How many connections were accepted so far.
  int connections() const;

  // How many connections have sent their first byte so far.
  int started() const;
  // Waits until `count` connections in all have sent their first byte; the moment the
  // `count`-th one's arrived, or none after `timeout`.
  std::optional<std::chrono::steady_clock::time_point> wait_started(
      int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // For `hold` from now, answers no new connection, as a printer that is busy or waking does:
  // a client's try to connect goes unanswered, so its connection comes through at its next try
  // after the hold (TCP tries again 1 s after its first try, then 2 s after that, 4 s...).
  // A client that connected before keeps its connection.
  void hold_connections(std::chrono::milliseconds hold);
  // The same until `until` (a moment past ends a hold).
  void hold_connections_until(std::chrono::steady_clock::time_point until);
  // From now on answers no try to connect, as a printer switched off behind a switch does, so
  // a client's connect waits for its own time-out; returns once the hold is in place.
  void never_answer();
  // From now on resets every connection it accepts once it has read `after_bytes` of it (0: as
  // soon as it is accepted), as a printer that reboots or is power-cycled mid-ticket does: the
  // bytes its system took and it never read are lost, and the client gets a reset. As a
  // printer's, its system then takes about 1 KiB of a connection that it has not read: a ticket
  // longer than that is never acknowledged whole before the reset, however late the reset.
  void reset_connections(size_t after_bytes = 0);
  // How many connections were reset so far.
  int resets() const;
  // When the `connection`-th connection accepted (from 0) was reset, or none after `timeout`.
  std::optional<std::chrono::steady_clock::time_point> reset_time(
      int connection, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void serve();
  // Each gives the clients' connections that it found waiting to be taken.
  std::vector<int> start_hold();
  std::vector<int> end_hold();

  std::string host_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::deque<Ticket> done_;
  int accepted_ = 0;
  std::vector<std::chrono::steady_clock::time_point> started_;
  bool stopping_ = false;
  std::optional<std::chrono::steady_clock::time_point> hold_until_;
  std::optional<size_t> reset_after_;  // the bytes read of a connection before its reset
  // When each connection reset was, by its place in the order of accepting.
  std::map<int, std::chrono::steady_clock::time_point> resets_;
  // While a hold lasts: a connection of the printer's own that fills its queue of connections
  // not yet taken, so that the system drops every other try to connect.
  int plug_ = -1;
  bool plugged_ = false;  // plug_ is in place, as the serving thread last said
};

// A hex dump around the first difference of two byte strings, for golden comparisons.
std::string first_difference(const std::string& expected, const std::string& actual);

// Bytes from a text of hexadecimal pairs ("1B 40 1B 74 13").
std::string hex_bytes(const std::string& hex);

}  // namespace tav::test
