#include "console/startup/x11_keyboard.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>
// The XKB header names a field "explicit", a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace vellacorde {

namespace {

xcb_connection_t* QtConnection() {
  const auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, FreeReply>;

// The reply to a request, or none when the server answered with an error. The error is taken here: left to
// the connection, it would reach Qt's event handling and be logged as a fault of the toolkit's.
template <typename Reply, typename Cookie>
ReplyOf<Reply> Answer(xcb_connection_t* connection, Cookie cookie,
                      Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  ReplyOf<Reply> answer(reply(connection, cookie, &error));
  std::free(error);
  return answer;
}

}  // namespace

X11AutoRepeat AskForPressOnlyAutoRepeat() {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr) return X11AutoRepeat::NotX11;
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (xkb == nullptr || xkb->present == 0) return X11AutoRepeat::ReleasePressPairs;
  // The server takes no other XKB request from a client that has not taken up the extension. Qt takes it up
  // when it finds it, and taking it up again changes nothing.
  const auto use =
      Answer(connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
             xcb_xkb_use_extension_reply);
  if (!use || use->supported == 0) return X11AutoRepeat::ReleasePressPairs;
  constexpr std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  const auto flags =
      Answer(connection,
             xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0),
             xcb_xkb_per_client_flags_reply);
  // The reply says what the server now does for this client, which is not always what was asked.
  const bool granted = flags && (flags->supported & detectable) != 0 && (flags->value & detectable) != 0;
  return granted ? X11AutoRepeat::PressesOnly : X11AutoRepeat::ReleasePressPairs;
}

std::vector<std::uint32_t> X11KeysDown() {
  xcb_connection_t* connection = QtConnection();
  if (connection == nullptr) return {};
  const auto keymap = Answer(connection, xcb_query_keymap(connection), xcb_query_keymap_reply);
  if (!keymap) return {};
  std::vector<std::uint32_t> down;
  for (std::uint32_t code = 0; code < 256; ++code) {
    if ((keymap->keys[code / 8] & (1U << (code % 8))) != 0) down.push_back(code);
  }
  return down;
}

}  // namespace vellacorde
