#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace reports {

// Builds a zip container in memory, members deflated in the order they were added.
class ZipWriter {
public:
    void Add(const QString& name, const QByteArray& data);
    std::optional<QByteArray> Finish();
    QString ErrorString() const { return error_; }

private:
    struct Member {
        QString name;
        QByteArray data;
    };
    QList<Member> members_;
    QString error_;
};

} // namespace reports
