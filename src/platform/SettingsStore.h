#pragma once

#include "core/Settings.h"

#include <QString>

namespace platform {

// The operator's settings between two runs: an INI file named after the application
// title, "Software/<title>.ini" in the user's configuration folder, sixteen decimal
// 32-bit integers. Two copies of the program under different names keep apart.
class SettingsStore {
public:
    explicit SettingsStore(QString filePath);

    // Where the settings of a program with this title live for the current user.
    static QString DefaultFilePath(const QString& title);

    QString FilePath() const { return filePath_; }

    // Takes the stored values in their fixed order. The first value that is missing or
    // not a 32-bit integer ends the reading: it and all later values keep what the
    // caller put in, earlier ones are already taken. A missing file reads nothing.
    // Returns how many values were read.
    int Read(core::Settings& settings) const;

    // Writes all sixteen values. On failure returns false and, when given, sets error
    // to a text for the operator; a file that was there stays as it was.
    bool Write(const core::Settings& settings, QString* error = nullptr) const;

private:
    QString filePath_;
};

} // namespace platform
