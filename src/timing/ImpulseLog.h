#pragma once

#include "ModemLines.h"

#include <QDate>
#include <QFile>
#include <QString>

class QDateTime;

namespace timing {

// Every line change of the barrier port, armed or not, one line each in a daily file
// "impulse-YYYY-MM-DD.log" in a folder, so that a disputed time can be checked
// afterwards: local time, tick, status word, the rises seen and what the change caused.
// Failures to write are ignored; the log must never hold up timing.
class ImpulseLog {
public:
    explicit ImpulseLog(QString folder);

    void Append(const QDateTime& when, int port, const ModemEvent& event, const QString& effect);
    // Free text, such as the port being lost or opened.
    void Note(const QDateTime& when, const QString& text);

    QString Folder() const { return folder_; }
    static QString FileName(const QDate& date);

private:
    void Write(const QDateTime& when, const QString& line);

    QString folder_;
    QFile file_;
    QDate fileDate_;
};

} // namespace timing
