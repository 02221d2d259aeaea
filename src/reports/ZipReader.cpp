/*
 * Opens a zip archive held in memory with libzip and hands out its members by name, within the
 * limits given at construction. Open keeps its own copy of the bytes, because the buffer source is
 * created with freep 0 and so reads straight from them for as long as the archive lives. Open also
 * resets the running total. Read finds a member without regard to case and checks its declared
 * size against what is left of the per-member and total budgets. It then counts every byte it
 * actually reads toward that total, so each later read has less room. Each failure stores a German
 * message that ErrorString returns.
 */
#include "ZipReader.h"

#include <QStringList>
#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

ZipReader::ZipReader() = default;

ZipReader::ZipReader(Limits limits) : limits_(limits) {}

ZipReader::~ZipReader() {
    if (archive_) {
        zip_discard(archive_);
    }
}

// Returns false so that callers can write `return Fail(...)` or `ok = Fail(...)`.
bool ZipReader::Fail(const QString& text) {
    error_ = text;
    return false;
}

bool ZipReader::Open(const QByteArray& bytes) {
    // The old archive must be discarded before bytes_ is replaced, because it still reads from the
    // old bytes.
    if (archive_) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
    bytes_ = bytes;
    totalRead_ = 0;
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_buffer_create(
        bytes_.constData(), static_cast<zip_uint64_t>(bytes_.size()), 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        return Fail(u"Das ZIP-Archiv kann nicht gelesen werden."_s);
    }
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening. If opening fails,
    // the source still belongs to us and is freed below.
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!archive_) {
        const QString why = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_source_free(source);
        zip_error_fini(&zerr);
        return Fail(u"Die Datei ist kein gültiges ZIP-Archiv (%1)."_s.arg(why));
    }
    zip_error_fini(&zerr);
    // The member count is checked before any member is read, so a directory with too many entries
    // fails at Open.
    if (zip_get_num_entries(archive_, 0) > limits_.maxMembers) {
        zip_discard(archive_);
        archive_ = nullptr;
        return Fail(u"Das ZIP-Archiv hat zu viele Einträge."_s);
    }
    return true;
}

bool ZipReader::Contains(const QString& name) const {
    // The lookup ignores case, as Read does, so Contains and Read agree on which names exist.
    return archive_ && zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

QStringList ZipReader::Names() const {
    QStringList names;
    if (!archive_) {
        return names;
    }
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Entries for which libzip returns no name are skipped, so the list can be shorter than
        // the entry count.
        if (const char* n = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0)) {
            names.append(QString::fromUtf8(n));
        }
    }
    return names;
}

std::optional<QByteArray> ZipReader::Read(const QString& name) {
    if (!archive_) {
        Fail(u"Das ZIP-Archiv ist nicht geöffnet."_s);
        return std::nullopt;
    }
    const zip_int64_t index = zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0) {
        Fail(u"Im ZIP-Archiv fehlt %1."_s.arg(name));
        return std::nullopt;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        Fail(u"Der Eintrag %1 ist beschädigt."_s.arg(name));
        return std::nullopt;
    }
    // The room is the smaller of the member limit and what is left of the total. Example: with the
    // defaults and 250 MiB already read, the limit is 6 MiB, not 64 MiB.
    const qint64 limit = std::min(limits_.maxMemberSize, limits_.maxTotalSize - totalRead_);
    // A declared size that is too large is rejected before anything is decompressed. A size that
    // is not declared is checked only while reading.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit)) {
        Fail(u"Der Eintrag %1 ist zu groß."_s.arg(name));
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        Fail(u"Der Eintrag %1 kann nicht gelesen werden."_s.arg(name));
        return std::nullopt;
    }
    // The declared size is not trusted: reading stops one block past the limit.
    QByteArray data;
    if (st.valid & ZIP_STAT_SIZE) {
        // Reserving the declared size is bounded, since a larger declared size was rejected above.
        data.reserve(static_cast<qsizetype>(st.size));
    }
    char block[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, block, sizeof block);
        if (n < 0) {
            ok = Fail(u"Der Eintrag %1 ist beschädigt."_s.arg(name));
            break;
        }
        if (n == 0) {
            break;
        }
        // Example: with a limit of 100000 bytes, a second 65536-byte block would make 131072
        // bytes, so reading stops before that block is appended.
        if (data.size() + n > limit) {
            ok = Fail(u"Der Eintrag %1 ist zu groß."_s.arg(name));
            break;
        }
        data.append(block, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    if (!ok) {
        return std::nullopt;
    }
    // Only members read in full count toward the total; a failed read leaves it as it was.
    totalRead_ += data.size();
    return data;
}

} // namespace reports
