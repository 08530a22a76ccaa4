#pragma once

namespace kelvane {

/// Called by a device service just before it blocks (a printer write, a wait
/// for the scanner, a pause), so that the screen is up to date meanwhile.
class BeforeWait {
  public:
    virtual ~BeforeWait() = default;
    virtual void beforeWait() = 0;
};

}  // namespace kelvane
