#include "core/manual_command.h"

#include <gtest/gtest.h>

#include <string>

namespace vellacorde {
namespace {

struct Case {
  std::string text;
  int expected;
};

TEST(ParseManualCommand, TypedTextBecomesItsCommandByte) {
  const Case cases[] = {
      // Plain numbers, and their absolute value modulo 256.
      {"0", 0},
      {"17", 17},
      {"254", 254},
      {"255", 255},
      {"256", 0},
      {"300", 44},
      {"-3", 3},
      {"+7", 7},
      {"-0", 0},
      {"000000000000000000000300", 44},
      // Blanks around the number are allowed, inside it they are not.
      {"  12", 12},
      {"12  ", 12},
      {"\t 9 \t", 9},
      {"1 2", 0},
      {"- 3", 0},
      // The edges of the 32-bit range.
      {"2147483647", 255},
      {"2147483648", 0},
      {"-2147483647", 255},
      {"-2147483648", 0},
      {"-2147483649", 0},
      {"99999999999", 0},
      {"4294967340", 0},  // 2^32 + 44 would come out as 44 if the range check wrapped
      // Anything that is not a decimal integer.
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {"+-3", 0},
      {"abc", 0},
      {"12a", 0},
      {"a12", 0},
      {"0x10", 0},
      {"$10", 0},
      {"1e3", 0},
      {"3.0", 0},
      {"\xd9\xa3", 0},  // an Arabic-Indic three
      {std::string("4\0", 2), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseManualCommand(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(ParseManualCommand, AnyLengthOfDigitsIsOutOfRangeNotAnOverflow) {
  EXPECT_EQ(ParseManualCommand(std::string(10000, '9')), 0);
  EXPECT_EQ(ParseManualCommand("-" + std::string(10000, '9')), 0);
}

}  // namespace
}  // namespace vellacorde
