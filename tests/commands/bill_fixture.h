// A migrated database file in a temporary folder, fixed clock and random sources, and a
// byte-exact text comparison for the paid-bill tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/order_commands.h"
#include "db/db_handle.h"
#include "support/console_capture.h"
#include "support/temp_dir.h"

namespace tav::test {

// Passes when the texts are equal; otherwise shows where they first differ.
::testing::AssertionResult same_text(std::string_view actual, std::string_view expected);

std::chrono::system_clock::time_point at_ns(int64_t ns_since_epoch);

// Clock readings and draws handed out in order; runs out loudly.
struct FixedSources {
  std::deque<std::chrono::system_clock::time_point> times;
  std::deque<uint32_t> draws;
  std::deque<uint32_t> bounds_seen;
  // Shared by every sources() of this fixture, as the program shares its one.
  commands::LocalIdMicros sequence = commands::local_id_sequence();

  commands::BillSources sources();
};

class BillDb : public ::testing::Test {
 protected:
  void SetUp() override;

  int64_t row_count();
  // Inserts a row as an outside writer would, to plant data the command never writes.
  void insert_raw(const std::string& local_id, const std::string& register_data, int64_t created_at,
                  int64_t synced);
  void exec(const char* sql);

  TempDir dir_;
  std::filesystem::path file_;
  ConsoleCapture console_;
  std::optional<db::DbHandle> db_;
};

}  // namespace tav::test
