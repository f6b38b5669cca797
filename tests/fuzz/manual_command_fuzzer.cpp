// The override dialog's typed-number rule on arbitrary text, against a second reading of the same rule built
// on strtoll: blanks and tabs around the number are allowed, anything else that is not a signed decimal
// 32-bit integer is 0, and a number counts as its absolute value modulo 256.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/manual_command.h"

namespace {

int Reference(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return 0;
  const auto last = text.find_last_not_of(" \t");
  const std::string number(text.substr(first, last - first + 1));
  // strtoll would also skip newlines and other white space in front, and stops quietly at a NUL.
  const char lead = number.front();
  if (lead != '+' && lead != '-' && (lead < '0' || lead > '9')) return 0;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(number.c_str(), &end, 10);
  if (errno != 0 || end != number.c_str() + number.size() || end == number.c_str()) return 0;
  if (value < -2147483648LL || value > 2147483647LL) return 0;
  return static_cast<int>(std::llabs(value) % 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int got = vellacorde::ParseManualCommand(text);
  if (got < 0 || got > 255 || got != Reference(text)) std::abort();
  return 0;
}
