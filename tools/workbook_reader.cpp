// The helper that reads a workbook's list for the program (reports::WorkbookReaderProcess):
//   chronivo-workbook-reader <file> <columns> [--to-blank-row]
// writes the list, or the reason it cannot be read, as one JSON object to standard output
// and exits with 0. Whatever goes wrong in a reading library ends only this process.
#include "reports/WorkbookReader.h"
#include "reports/WorkbookReaderProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

#if defined(__SANITIZE_ADDRESS__)
#define CHRONIVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHRONIVO_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

void Limit(int resource, rlim_t soft) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0) {
        limit.rlim_cur = std::min(soft, limit.rlim_max);
        setrlimit(resource, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A reading library that runs away is stopped by the system: memory far beyond what
    // the largest accepted workbook needs, and processor time. Only the soft limits are
    // set, so a converter this process starts can have the full ones back. AddressSanitizer
    // reserves its shadow memory as address space, so its builds go without the memory cap.
#ifndef CHRONIVO_ADDRESS_SANITIZER
    Limit(RLIMIT_AS, 2048ULL * 1024 * 1024);
#endif
    Limit(RLIMIT_CPU, 60);
    QCoreApplication app(argc, argv);
    const bool toBlankRow = argc == 4 && std::strcmp(argv[3], "--to-blank-row") == 0;
    if (argc != 3 && !toBlankRow) {
        std::fputs("usage: chronivo-workbook-reader FILE COLUMNS [--to-blank-row]\n", stderr);
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    bool ok = false;
    const int columns = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || columns < 1 || columns > 16384) {
        std::fputs("COLUMNS must be a number from 1 to 16384\n", stderr);
        return 2;
    }
    QString error;
    const auto rows = reports::WorkbookReader::ReadList(
        path, columns, reports::WorkbookReader::Limits{}, &error,
        toBlankRow ? reports::ListEnd::BlankRow : reports::ListEnd::BlankFirstCell);
    const QByteArray answer = reports::WorkbookReaderProcess::Answer(rows, error);
    if (std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout) !=
            static_cast<size_t>(answer.size()) ||
        std::fflush(stdout) != 0) {
        return 1;
    }
    return 0;
}
