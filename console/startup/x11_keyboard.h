#pragma once

// The console's one conversation with the X server about the keyboard, on Qt's own connection.

#include <cstdint>
#include <vector>

namespace vellacorde {

// How the X server sends this console a held key's auto-repeat.
enum class X11AutoRepeat {
  // No X server to ask: another platform, or Qt's offscreen one.
  NotX11,
  // Presses alone, and one release when the key comes up: every release is a real one.
  PressesOnly,
  // A release and a press for every repeat, as X does unless a client asks otherwise: the server refused to
  // do otherwise, or has no XKB to do it with.
  ReleasePressPairs,
};

// On the xcb platform, asks the X server to send this console a held key's auto-repeat as presses alone
// (XKB's detectable auto-repeat), and tells what the server now does. Asked once, before any key arrives.
X11AutoRepeat AskForPressOnlyAutoRepeat();

// The X key codes of the keys down on the server's keyboard now, as a key event's native scan code names
// them; none without an X server or an answer from it.
std::vector<std::uint32_t> X11KeysDown();

}  // namespace vellacorde
