// Feeds arbitrary bytes to the workbook readers, as the workbook helper meets them:
//   first byte 0: the bytes as a whole .xlsx (zip container and all);
//   first byte 1: the bytes as the parts of an otherwise valid .xlsx, split at the first
//                 two 0xFF bytes into the sheet, the shared strings and the workbook part;
//   first byte 2: the bytes as a legacy .xls, read through freexl from a file.
// Every reader must end in a list or an error: no crash, no hang, no unbounded memory.
#include "reports/XlsListReader.h"
#include "reports/XlsxListReader.h"
#include "reports/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray kRoot =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const QByteArray kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
const QByteArray kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

reports::ZipReader::Limits FuzzLimits() {
    reports::ZipReader::Limits limits;
    limits.maxMemberSize = 4LL * 1024 * 1024;
    limits.maxTotalSize = 16LL * 1024 * 1024;
    return limits;
}

void ReadXlsx(const QByteArray& bytes) {
    QString error;
    reports::XlsxListReader::Read(bytes, 7, FuzzLimits(), &error);
}

void ReadParts(const QByteArray& bytes) {
    const QList<QByteArray> parts = bytes.split('\xFF');
    reports::ZipWriter zip;
    zip.Add(QStringLiteral("_rels/.rels"), kRoot);
    zip.Add(QStringLiteral("xl/workbook.xml"), parts.size() > 2 ? parts.at(2) : kWorkbook);
    zip.Add(QStringLiteral("xl/_rels/workbook.xml.rels"), kWorkbookRels);
    zip.Add(QStringLiteral("xl/worksheets/sheet1.xml"), parts.value(0));
    zip.Add(QStringLiteral("xl/sharedStrings.xml"), parts.value(1));
    if (const auto container = zip.Finish()) {
        ReadXlsx(*container);
    }
}

void ReadXls(const QByteArray& bytes) {
    static const QString folder = QDir::tempPath();
    QTemporaryFile file(folder + QStringLiteral("/fuzz-XXXXXX.xls"));
    if (!file.open()) {
        std::abort();
    }
    file.write(bytes);
    file.flush();
    QString error;
    reports::XlsListReader::Read(file.fileName(), 7, FuzzLimits(), &error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A workbook freexl cannot open would go to LibreOffice; the fuzzer tests our reading.
    setenv("PATH", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        ReadXlsx(bytes);
        break;
    case 1:
        ReadParts(bytes);
        break;
    default:
        ReadXls(bytes);
        break;
    }
    return 0;
}
