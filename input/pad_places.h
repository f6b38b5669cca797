#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellacorde {

// Which attached pad holds joystick 1's place and which joystick 2's. Pads come and go by a key of the
// caller's (unique while the pad is attached) with an identity that stays the same across plugs and runs.
//
// - At start-up the remembered identities take their places first; the other pads fill the free places in
//   the order given, and any beyond two wait.
// - A pad plugged in later takes its remembered place if that is free, else the lowest free place, else it
//   waits; a freed place goes to the pad that has waited longest.
// - A pad is never moved from a place while it is attached, except by Swap.
// - Whoever takes a place is remembered for it.
class PadPlaces {
 public:
  static constexpr int Count = 2;
  using Key = std::int64_t;
  // The identity remembered for each place; empty when none.
  using Remembered = std::array<std::string, Count>;
  struct Pad {
    Key key;
    std::string identity;
  };

  explicit PadPlaces(Remembered remembered = {}) : remembered_(std::move(remembered)) {}

  // Forgets whatever was attached and places these, in the system's order.
  void Start(const std::vector<Pad>& pads);
  void Attach(const Pad& pad);
  // Unknown keys are ignored: a device may go before it was ever seen.
  void Detach(Key key);
  // Exchanges the places, and what is remembered for them.
  void Swap();

  std::optional<Key> At(int place) const;
  std::optional<int> PlaceOf(Key key) const;
  bool Knows(Key key) const;
  const Remembered& remembered() const { return remembered_; }

 private:
  void Take(int place, const Pad& pad);
  // The free place that remembers this identity; none for a pad without one.
  std::optional<int> RememberedPlaceFor(const std::string& identity) const;
  std::optional<int> FreePlaceFor(const std::string& identity) const;

  Remembered remembered_;
  std::array<std::optional<Pad>, Count> held_;
  // Attached pads without a place, longest waiting first.
  std::vector<Pad> waiting_;
};

// The identity of a pad: its port where the system names one, else its model with its serial number.
// `devicePath` is what the joystick layer reports (empty when none). A device node (a file such as
// /dev/input/event5) names no port by itself, since its number is handed out again at every plug: it is
// looked up among the port links in `portLinks` (/dev/input/by-path on Linux), and without one there the
// model and serial decide. Any other path is the platform's own and names the port as it is.
std::string PadIdentity(const std::string& devicePath, const std::string& guid, const std::string& serial,
                        const std::filesystem::path& portLinks = "/dev/input/by-path");

}  // namespace vellacorde
