/*
 * Builds the filter lists for the open and save dialogs, in a fixed order that the 1-based filter
 * indexes rely on.
 */
#include "FileDialogFilters.h"

using namespace Qt::Literals::StringLiterals;

namespace core {

QList<FileFilterEntry> OpenDialogEntries(const FileTypeLabels& labels) {
    return {{FileKind::Text, labels.text, u"*.txt"_s},
            {FileKind::Excel, labels.excel, u"*.xlsx *.xls"_s}};
}

QList<FileFilterEntry> SaveDialogEntries(const FileTypeLabels& labels) {
    // Saving offers only *.xlsx for Excel, and index 3 selects Word.
    return {{FileKind::Text, labels.text, u"*.txt"_s},
            {FileKind::Excel, labels.excel, u"*.xlsx"_s},
            {FileKind::Word, labels.word, u"*.docx"_s},
            {FileKind::Html, labels.web, u"*.html"_s}};
}

} // namespace core
