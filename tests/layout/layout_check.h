// The layout rules every drawn frame must keep, checked on what the layout
// recorder noted: no two texts overlap, no text leaves its surface, no text
// crosses a panel's outline, no character lacks a glyph in every loaded font.
#pragma once

#include <string>
#include <vector>

#include "platform/layout_recorder.h"

// Each broken rule as one line naming the screen, the texts and their boxes
// (empty when the frame is clean). Things hidden by a solid fill drawn over
// them later do not count.
std::vector<std::string> layout_faults(const LayoutRecord& record, const std::string& screen);
