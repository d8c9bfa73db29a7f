// The reply channel of a command call: exactly one answer, and a rejection when dropped.
#include "commands/invoke.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tav::commands {
namespace {

TEST(Responder, AnswersExactlyOnce) {
  std::vector<std::pair<bool, std::string>> got;
  auto record = [&got](bool ok, std::string text) { got.emplace_back(ok, std::move(text)); };
  {
    Responder r(record);
    r.resolve("1");
    r.reject("later");
    r.answer(Result<std::string>(std::string("2")));
    EXPECT_TRUE(r.answered());
  }
  {
    Responder dropped(record);  // never answered
  }
  {
    Responder a(record);
    Responder b(std::move(a));
    EXPECT_TRUE(a.answered());
    b.answer(Result<std::string>(Error("fallo")));
  }
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, "1"}, {false, kNoAnswer}, {false, "fallo"}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tav::commands
