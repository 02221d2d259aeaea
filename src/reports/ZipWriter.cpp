/*
 * Builds a zip archive in memory: Add only records names and data, and Finish hands them all to
 * libzip at once. Finish writes into a growable buffer source and adds each member as a buffer
 * source pointing at the stored QByteArray. That data is only read when zip_close runs, so
 * members_ must not change before then. Each member is deflated at level 6, and after closing the
 * finished bytes are read back out of the target source. Any failure sets a German ErrorString and
 * returns nullopt.
 */
#include "ZipWriter.h"

#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

void ZipWriter::Add(const QString& name, const QByteArray& data) {
    members_.append({name, data});
}

std::optional<QByteArray> ZipWriter::Finish() {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!target) {
        zip_error_fini(&zerr);
        error_ = u"Das ZIP-Archiv kann nicht angelegt werden."_s;
        return std::nullopt;
    }
    // The archive frees its source when it closes; the bytes are wanted afterwards.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &zerr);
    zip_error_fini(&zerr);
    if (!archive) {
        zip_source_free(target);
        error_ = u"Das ZIP-Archiv kann nicht angelegt werden."_s;
        return std::nullopt;
    }
    bool ok = true;
    for (const Member& m : members_) {
        // With freep 0 the source points at m.data without copying it, which is why members_ must
        // stay untouched until zip_close.
        zip_source_t* s = zip_source_buffer(archive, m.data.constData(),
                                            static_cast<zip_uint64_t>(m.data.size()), 0);
        const zip_int64_t index =
            s ? zip_file_add(archive, m.name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that zip_file_add did not take is still ours to free.
            if (s) {
                zip_source_free(s);
            }
            ok = false;
            break;
        }
        // Compression is set per member index; level 6 trades speed against size.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    // zip_close is where members are actually compressed and written. If it fails, the archive
    // stays open and is discarded instead.
    if (!ok || zip_close(archive) != 0) {
        error_ = u"Das ZIP-Archiv kann nicht geschrieben werden: %1"_s.arg(
            QString::fromUtf8(zip_strerror(archive)));
        zip_discard(archive);
        zip_source_free(target);
        return std::nullopt;
    }

    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // The written size comes from stat on the target. The bytes are then read in one call, and a
    // short read counts as failure.
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        zip_source_open(target) == 0) {
        bytes.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t n = zip_source_read(target, bytes.data(), st.size);
        zip_source_close(target);
        if (n != static_cast<zip_int64_t>(st.size)) {
            ok = false;
        }
    } else {
        ok = false;
    }
    // Releases the reference taken by zip_source_keep, which kept the target alive past zip_close.
    zip_source_free(target);
    if (!ok) {
        error_ = u"Das ZIP-Archiv kann nicht gelesen werden."_s;
        return std::nullopt;
    }
    return bytes;
}

} // namespace reports
