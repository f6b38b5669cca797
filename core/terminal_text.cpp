#include "core/terminal_text.h"

#include <algorithm>

namespace vellacorde {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0: overlong forms, surrogates and
// code points past U+10FFFF are not well formed.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3f);
  }
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string TerminalText(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(name.size());
  const auto hex = [&](unsigned char byte) {
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      if (byte == '\\') text += '\\';
      text += static_cast<char>(byte);
      ++i;
    } else if (byte == '\n' || byte == '\t' || byte == '\r') {
      text += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
      ++i;
    } else {
      const std::size_t length = Utf8Length(name.substr(i));
      // U+0080..U+009F, the C1 controls, are the two bytes 0xc2 0x80 to 0xc2 0x9f.
      const bool control = length == 0 || (byte == 0xc2 && static_cast<unsigned char>(name[i + 1]) < 0xa0);
      const std::size_t bytes = std::max<std::size_t>(length, 1);
      if (control) {
        for (std::size_t k = 0; k < bytes; ++k) hex(static_cast<unsigned char>(name[i + k]));
      } else {
        text.append(name.substr(i, bytes));
      }
      i += bytes;
    }
  }
  return text;
}

}  // namespace vellacorde
