#pragma once

#include <algorithm>
#include <vector>

namespace vellacorde {

// Whoever follows an object without the object knowing who: each listener once, told in the order they came.
template <typename Listener>
class ListenerList {
 public:
  void Add(Listener& listener) {
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
      listeners_.push_back(&listener);
    }
  }
  void Remove(Listener& listener) { std::erase(listeners_, &listener); }

  // A copy is told, so that a listener may add or remove listeners while being told.
  template <typename Event>
  void Tell(Event&& event) const {
    const auto listeners = listeners_;
    for (Listener* listener : listeners) event(*listener);
  }

 private:
  std::vector<Listener*> listeners_;
};

}  // namespace vellacorde
