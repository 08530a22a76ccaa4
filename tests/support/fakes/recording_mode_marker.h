#pragma once

#include <string>
#include <vector>

#include "interfaces/mode_marker.h"

namespace kelvane {

/// Keeps the marks in order: "entered", "left".
class RecordingModeMarker : public ModeMarker {
  public:
    void modeEntered() override { marks.emplace_back("entered"); }
    void modeLeft() override { marks.emplace_back("left"); }
    std::vector<std::string> marks;
};

}  // namespace kelvane
