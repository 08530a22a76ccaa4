/*
 * Records each pause's length first, so it stays even when onPause throws.
 */
#include "fakes/fake_clock.h"

namespace kelvane {

void FakeClock::pause(std::chrono::milliseconds length) {
    pauses_.push_back(length);
    if (onPause) onPause(length);
}

}  // namespace kelvane
