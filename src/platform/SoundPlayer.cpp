#include "SoundPlayer.h"

namespace platform {

void SoundPlayer::Play(const QString& fileName) {
    // Playback arrives with the sound output; until then a start is silent.
    (void)fileName;
}

} // namespace platform
