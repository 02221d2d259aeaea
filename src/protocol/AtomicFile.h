#pragma once

#include <QByteArray>
#include <QString>

namespace protocol {

// Replaces a file with new contents so that a reader, a crash or a full disk never
// meets a half-written file: the bytes go to a temporary file beside it, which is
// flushed to the disk and then renamed over the old one. On failure the old file is
// left as it was and the reason is put into error.
bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error);

} // namespace protocol
