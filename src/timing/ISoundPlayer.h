#pragma once

#include <QString>

namespace timing {

// Plays a wave file asynchronously by its bare name (looked up in the working
// directory); the desktop's alert sound stands in when the file is missing.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void Play(const QString& fileName) = 0;
};

} // namespace timing
