#pragma once

class QWidget;

namespace vellacorde {

// A window with room beside its own controls for a panel of another part of the console.
class PanelHost {
 public:
  // Puts `panel` beside the window's controls and makes the window wide enough for both. `keyboard` is the
  // panel's one control that may take the keyboard: there the drivers' keys drive and Space stops as on the
  // window's own controls, and only Return, Enter and the arrows (not the keypad's) are the panel's.
  virtual void AddPanel(QWidget& panel, QWidget& keyboard) = 0;

 protected:
  ~PanelHost() = default;
};

}  // namespace vellacorde
