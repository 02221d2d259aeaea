/*
 * Fills the file dialogs' type labels from the system MIME database, replacing a default only when
 * the database gives a description of its own.
 */
#include "MimeFileTypeLabels.h"

#include <QMimeDatabase>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

void TakeComment(const QMimeDatabase& db, const QString& mimeName, QString& label) {
    const QMimeType type = db.mimeTypeForName(mimeName);
    // An unknown type leaves the label as it was.
    if (!type.isValid()) {
        return;
    }
    // Without a description Qt hands back the type's name, which says nothing to a user.
    const QString comment = type.comment().trimmed();
    if (!comment.isEmpty() && comment != type.name()) {
        label = comment;
    }
}

} // namespace

// Each label starts with the default held by core::FileTypeLabels and is replaced only by a
// description that TakeComment accepts.
core::FileTypeLabels MimeFileTypeLabels() {
    core::FileTypeLabels labels;
    const QMimeDatabase db;
    TakeComment(db, u"text/html"_s, labels.web);
    TakeComment(db, u"text/plain"_s, labels.text);
    TakeComment(db, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s,
                labels.word);
    TakeComment(db, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s,
                labels.excel);
    return labels;
}

} // namespace platform
