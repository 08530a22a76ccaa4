#pragma once

namespace kelvane {

/// Tells the system whether an operator is inside a mode (from the menu choice
/// of option 1 or 2 until the menu shows again), so that a package upgrade
/// restarts the kiosk only while it stands at the menu. It must never block
/// or fail the program: a mark that cannot be made is left out.
class ModeMarker {
  public:
    virtual ~ModeMarker() = default;
    virtual void modeEntered() = 0;
    virtual void modeLeft() = 0;
};

}  // namespace kelvane
