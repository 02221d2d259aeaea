#pragma once

#include "timing/ISoundPlayer.h"

namespace platform {

// Wave playback by bare file name in the working directory.
class SoundPlayer : public timing::ISoundPlayer {
public:
    void Play(const QString& fileName) override;
};

} // namespace platform
