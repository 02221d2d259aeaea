/*
 * Keeps core::Settings in an INI file through QSettings. Read walks a fixed table of sixteen
 * names, each paired with a small function that stores the value in its field, and stops at the
 * first name that does not hold a decimal integer. WebPort and WebAddress are read apart from that
 * chain and do not count in its result. Write stores every value as decimal text, then syncs and
 * checks QSettings' status, so callers learn of a failed write.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// A stored value counts only as a plain decimal 32-bit integer.
bool ReadInt(const QSettings& ini, const QString& name, std::int32_t& out) {
    const QVariant v = ini.value(name);
    // INI values read back as strings; any other type counts as not there.
    if (!v.isValid() || v.typeId() != QMetaType::QString) {
        return false;
    }
    bool ok = false;
    // Base 10 only, so "0x10" or "010" are decimal or rejected, and text beyond 32 bits fails the
    // conversion.
    const int n = v.toString().trimmed().toInt(&ok, 10);
    if (!ok) {
        return false;
    }
    out = n;
    return true;
}

} // namespace

SettingsStore::SettingsStore(QString filePath) : filePath_(std::move(filePath)) {}

QString SettingsStore::DefaultFilePath(const QString& title) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"Software"_s, title).fileName();
}

int SettingsStore::Read(core::Settings& s) const {
    // No file means nothing is read, and every field keeps the caller's value.
    if (!QFileInfo(filePath_).isFile()) {
        return 0;
    }
    const QSettings ini(filePath_, QSettings::IniFormat);
    using Take = void (*)(core::Settings&, std::int32_t);
    // The read order; each value goes to its holder at once.
    static constexpr std::pair<const char16_t*, Take> order[] = {
        {u"Port", [](core::Settings& t, std::int32_t v) { t.port = v & 0xFF; }}, // one byte
        {u"Alg", [](core::Settings& t, std::int32_t v) { t.alg = v; }},
        {u"Left", [](core::Settings& t, std::int32_t v) { t.left = v; }},
        {u"Top", [](core::Settings& t, std::int32_t v) { t.top = v; }},
        {u"Width", [](core::Settings& t, std::int32_t v) { t.width = v; }},
        {u"Height", [](core::Settings& t, std::int32_t v) { t.height = v; }},
        {u"Sound", [](core::Settings& t, std::int32_t v) { t.sound = v != 0; }},
        {u"C1", [](core::Settings& t, std::int32_t v) { t.c1 = v; }},
        {u"C2", [](core::Settings& t, std::int32_t v) { t.c2 = v; }},
        {u"C3", [](core::Settings& t, std::int32_t v) { t.c3 = v; }},
        {u"Acc", [](core::Settings& t, std::int32_t v) { t.acc = v; }},
        {u"C4", [](core::Settings& t, std::int32_t v) { t.c4 = v; }},
        {u"FilterInd", [](core::Settings& t, std::int32_t v) { t.filterInd = v; }},
        // A start lock of zero or less would leave the start barrier unguarded.
        {u"WaitStart",
         [](core::Settings& t, std::int32_t v) {
             // The value still counts as read even when it is dropped, so the reading goes on to
             // FertigTime.
             if (v > 0) {
                 t.waitStart = v;
             }
         }},
        {u"FertigTime", [](core::Settings& t, std::int32_t v) { t.fertigTime = v; }},
        {u"AutoStart", [](core::Settings& t, std::int32_t v) { t.autoStart = v; }},
    };
    int read = 0;
    // The order is the table's and not the file's: with Port and Alg stored but Left missing, Read
    // returns 2 and Top and all later values keep their defaults.
    for (const auto& [name, take] : order) {
        std::int32_t v = 0;
        if (!ReadInt(ini, QString::fromUtf16(name), v)) {
            break;
        }
        take(s, v);
        ++read;
    }
    // Values that came later stand on their own: a missing one keeps its default.
    if (std::int32_t v = 0; ReadInt(ini, u"WebPort"_s, v) && v >= 0 && v <= 65535) {
        // Only values from 0 to 65535 are taken; for example, 70000 leaves the default port in
        // place.
        s.webPort = v;
    }
    // A missing key gives an empty string, which replaces whatever the caller had there.
    s.webAddress = ini.value(u"WebAddress"_s).toString();
    return read;
}

bool SettingsStore::Write(const core::Settings& s, QString* error) const {
    const QString failed = u"Die Einstellungen konnten nicht gespeichert werden: "_s + filePath_;
    // QSettings creates the folder itself but does not say when it cannot.
    if (!QDir().mkpath(QFileInfo(filePath_).absolutePath())) {
        // The folder could not be made, so QSettings would fail without a word; the operator gets
        // the file path instead.
        if (error) {
            *error = failed;
        }
        return false;
    }
    QSettings ini(filePath_, QSettings::IniFormat);
    // Port is cut to its low byte as Read does, so 300 is written and read back as 44.
    const std::pair<const char16_t*, std::int32_t> values[] = {
        {u"Left", s.left},
        {u"Top", s.top},
        {u"Width", s.width},
        {u"Height", s.height},
        {u"Sound", s.sound ? 1 : 0},
        {u"Port", s.port & 0xFF},
        {u"Alg", s.alg},
        {u"C1", s.c1},
        {u"C2", s.c2},
        {u"C3", s.c3},
        {u"Acc", s.acc},
        {u"C4", s.c4},
        {u"FilterInd", s.filterInd},
        {u"WaitStart", s.waitStart},
        {u"FertigTime", s.fertigTime},
        {u"AutoStart", s.autoStart},
    };
    for (const auto& [name, value] : values) {
        // As text, so the file holds plain decimals whatever Qt's variant encoding.
        ini.setValue(QString::fromUtf16(name), QString::number(value));
    }
    ini.setValue(u"WebPort"_s, QString::number(s.webPort));
    ini.setValue(u"WebAddress"_s, s.webAddress);
    // Sync forces the write now, so that status below reflects the outcome on disk.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        if (error) {
            *error = failed;
        }
        return false;
    }
    return true;
}

} // namespace platform
