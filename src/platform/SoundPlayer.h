#pragma once

#include "timing/ISoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

class QSoundEffect;

namespace platform {

// Wave playback by bare file name in the working directory, asynchronous: Play returns
// at once. A file that is missing or cannot be decoded gives the desktop's alert sound
// instead (the alert is handed in, since ringing the bell belongs to the widget side).
// Without a sound device nothing is heard and nothing fails.
class SoundPlayer : public QObject, public timing::ISoundPlayer {
    Q_OBJECT
public:
    explicit SoundPlayer(std::function<void()> alert = {}, QObject* parent = nullptr);

    void Play(const QString& fileName) override;
    // Decodes the files ahead, so that the first start is not held up by loading.
    void Preload(const QStringList& fileNames);

    // The effect made for a file, once it was played or preloaded.
    const QSoundEffect* Effect(const QString& fileName) const;

private:
    QSoundEffect* EffectFor(const QString& path);

    std::function<void()> alert_;
    QHash<QString, QSoundEffect*> effects_;
};

} // namespace platform
