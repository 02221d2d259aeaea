/*
 * Writes timestamped lines to a daily log file in the folder given at construction. Append formats
 * one line change of a port and Note passes free text; both go through Write, which opens the
 * file, or switches to another one, whenever an entry's date differs from the open file's. An
 * empty folder turns logging off.
 */
#include "ImpulseLog.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace timing {

ImpulseLog::ImpulseLog(QString folder) : folder_(std::move(folder)) {}

QString ImpulseLog::FileName(const QDate& date) {
    return u"impulse-%1.log"_s.arg(date.toString(u"yyyy-MM-dd"_s));
}

void ImpulseLog::Append(const QDateTime& when, int port, const ModemEvent& event,
                        const QString& effect) {
    // Gives the line's name, " an" or " aus" from its status bit, and the rise count when there is
    // one; for example, CTS with its bit clear and 2 rises reads "CTS aus (2x an)".
    auto line = [](const char* name, std::uint32_t bit, std::uint32_t status, std::uint32_t rises) {
        QString s = QString::fromLatin1(name) + ((status & bit) != 0 ? u" an"_s : u" aus"_s);
        if (rises > 0) {
            s += u" (%1x an)"_s.arg(rises);
        }
        return s;
    };
    // The status word is padded to eight hex digits; for example, 0x30 is written as "00000030".
    Write(when, u"COM%1\tTick %2\tStatus 0x%3\t%4\t%5\t-> %6"_s.arg(port)
                    .arg(event.tick)
                    .arg(event.status, 8, 16, QChar(u'0'))
                    .arg(line("CTS", kStatusCts, event.status, event.ctsRises),
                         line("DSR", kStatusDsr, event.status, event.dsrRises), effect));
}

void ImpulseLog::Note(const QDateTime& when, const QString& text) {
    Write(when, text);
}

void ImpulseLog::Write(const QDateTime& when, const QString& line) {
    if (folder_.isEmpty()) {
        return;
    }
    // The date comes from the entry, not the wall clock, so an entry stamped after midnight opens
    // the next day's file. A file left closed by a failed open is retried on the next entry.
    if (!file_.isOpen() || fileDate_ != when.date()) {
        file_.close();
        QDir().mkpath(folder_);
        fileDate_ = when.date();
        file_.setFileName(QDir(folder_).filePath(FileName(fileDate_)));
        // When the open fails, the entry is dropped.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            return;
        }
    }
    file_.write((when.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u'\t' + line + u'\n').toUtf8());
    // The flush after each line keeps the file complete up to the last entry if the program stops.
    file_.flush();
}

} // namespace timing
