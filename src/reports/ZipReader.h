#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct zip;
struct zip_source;

namespace reports {

// Reads the members of a zip container held in memory. Every member is read against a
// size limit, whatever the container claims about it, so a small file that unpacks to
// gigabytes (a zip bomb) ends in an error instead of filling the memory.
class ZipReader {
public:
    struct Limits {
        qint64 maxMemberSize = 64LL * 1024 * 1024;
        qint64 maxTotalSize = 256LL * 1024 * 1024;
        qint64 maxMembers = 10000;
    };

    ZipReader();
    explicit ZipReader(Limits limits);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool Open(const QByteArray& bytes);
    bool Contains(const QString& name) const;
    // Names of all members, in the container's order.
    QStringList Names() const;
    std::optional<QByteArray> Read(const QString& name);
    QString ErrorString() const { return error_; }

private:
    bool Fail(const QString& text);

    Limits limits_;
    QByteArray bytes_;
    zip* archive_ = nullptr;
    qint64 totalRead_ = 0;
    QString error_;
};

} // namespace reports
