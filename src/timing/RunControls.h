#pragma once

namespace timing {

enum class ButtonColour { Face, Green, Yellow, Red, Black, FStopp };

// Enabled state and face colour of the run buttons. Each hidden menu command shares
// the enabled state of its button, so both are rendered from this one record.
struct RunControls {
    bool startEnabled = true;
    ButtonColour startColour = ButtonColour::Green;
    bool stopEnabled = false;
    ButtonColour stopColour = ButtonColour::Face;
    bool endEnabled = false;
    ButtonColour endColour = ButtonColour::Face;
    bool resetEnabled = false;
    ButtonColour resetColour = ButtonColour::Face;
    bool fStoppEnabled = false;
    ButtonColour fStoppColour = ButtonColour::Face;

    bool operator==(const RunControls&) const = default;
};

} // namespace timing
