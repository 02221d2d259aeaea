/*
 * Plays wave files through QSoundEffect objects that are cached by absolute path and made on first
 * use, either by Preload or by Play. The effects are children of the player and live as long as it
 * does. Play falls back to the injected alert when the file is missing or the effect reports an
 * error.
 */
#include "SoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace platform {

SoundPlayer::SoundPlayer(std::function<void()> alert, QObject* parent)
    : QObject(parent), alert_(std::move(alert)) {}

QSoundEffect* SoundPlayer::EffectFor(const QString& path) {
    // The reference into the hash inserts a null entry on first lookup, and that entry then
    // receives the new effect.
    QSoundEffect*& effect = effects_[path];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(path));
    }
    return effect;
}

void SoundPlayer::Preload(const QStringList& fileNames) {
    for (const QString& name : fileNames) {
        const QFileInfo file(name);
        if (file.isFile()) {
            EffectFor(file.absoluteFilePath());
        }
    }
}

void SoundPlayer::Play(const QString& fileName) {
    const QFileInfo file(fileName);
    if (!file.isFile()) {
        if (alert_) {
            alert_();
        }
        return;
    }
    QSoundEffect* effect = EffectFor(file.absoluteFilePath());
    // An effect that failed to decode stays cached in Error state, so every later Play of that
    // file rings the alert.
    if (effect->status() == QSoundEffect::Error) {
        if (alert_) {
            alert_();
        }
        return;
    }
    // Until it is decoded the effect remembers the request and plays when ready.
    effect->play();
}

const QSoundEffect* SoundPlayer::Effect(const QString& fileName) const {
    // Looks up without creating an effect, and gives null for a file never played or preloaded.
    return effects_.value(QFileInfo(fileName).absoluteFilePath(), nullptr);
}

} // namespace platform
