#include "input/pad_places.h"

#include <algorithm>
#include <system_error>

namespace vellacorde {

void PadPlaces::Start(const std::vector<Pad>& pads) {
  held_ = {};
  waiting_.clear();
  std::vector<const Pad*> rest;
  for (const Pad& pad : pads) {
    if (const auto place = RememberedPlaceFor(pad.identity)) {
      Take(*place, pad);
    } else {
      rest.push_back(&pad);
    }
  }
  for (const Pad* pad : rest) Attach(*pad);
}

void PadPlaces::Attach(const Pad& pad) {
  if (Knows(pad.key)) return;
  if (const auto place = FreePlaceFor(pad.identity)) {
    Take(*place, pad);
  } else {
    waiting_.push_back(pad);
  }
}

void PadPlaces::Detach(Key key) {
  std::erase_if(waiting_, [&](const Pad& pad) { return pad.key == key; });
  const auto place = PlaceOf(key);
  if (!place) return;
  held_[*place].reset();
  if (!waiting_.empty()) {
    const Pad next = waiting_.front();
    waiting_.erase(waiting_.begin());
    Take(*place, next);
  }
}

void PadPlaces::Swap() {
  std::swap(held_[0], held_[1]);
  std::swap(remembered_[0], remembered_[1]);
}

std::optional<PadPlaces::Key> PadPlaces::At(int place) const {
  if (place < 0 || place >= Count || !held_[place]) return std::nullopt;
  return held_[place]->key;
}

std::optional<int> PadPlaces::PlaceOf(Key key) const {
  for (int place = 0; place < Count; ++place) {
    if (held_[place] && held_[place]->key == key) return place;
  }
  return std::nullopt;
}

bool PadPlaces::Knows(Key key) const {
  return PlaceOf(key) ||
         std::any_of(waiting_.begin(), waiting_.end(), [&](const Pad& p) { return p.key == key; });
}

void PadPlaces::Take(int place, const Pad& pad) {
  held_[place] = pad;
  remembered_[place] = pad.identity;
}

std::optional<int> PadPlaces::RememberedPlaceFor(const std::string& identity) const {
  if (identity.empty()) return std::nullopt;
  for (int place = 0; place < Count; ++place) {
    if (!held_[place] && remembered_[place] == identity) return place;
  }
  return std::nullopt;
}

std::optional<int> PadPlaces::FreePlaceFor(const std::string& identity) const {
  if (const auto place = RememberedPlaceFor(identity)) return place;
  for (int place = 0; place < Count; ++place) {
    if (!held_[place]) return place;
  }
  return std::nullopt;
}

std::string PadIdentity(const std::string& devicePath, const std::string& guid, const std::string& serial,
                        const std::filesystem::path& portLinks) {
  namespace fs = std::filesystem;
  if (devicePath.empty()) return "model:" + guid + "/serial:" + serial;
  std::error_code error;
  const fs::path node = fs::canonical(devicePath, error);
  // A name that is no file is the platform's own device path (a HID path, a registry path): it says where the
  // device is plugged in.
  if (error && !devicePath.starts_with("/dev/")) return "path:" + devicePath;
  if (!error) {
    // The links are few; sorted so that a device with two links (its event and its js node) always gets the
    // same one.
    std::vector<std::string> ports;
    for (fs::directory_iterator it(portLinks, error), end; !error && it != end; it.increment(error)) {
      std::error_code linkError;
      if (fs::canonical(it->path(), linkError) == node && !linkError) {
        ports.push_back(it->path().filename().string());
      }
    }
    if (!ports.empty()) return "port:" + *std::min_element(ports.begin(), ports.end());
  }
  return "model:" + guid + "/serial:" + serial;
}

}  // namespace vellacorde
