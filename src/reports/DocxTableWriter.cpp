/*
 * Turns a list of text rows into a WordprocessingML table and packs it into a .docx zip. TableXml
 * builds the table, sizing columns from the first row and styling that row as a repeating header,
 * and XmlText and AppendRunText turn cell text into escaped runs. Write either builds a fresh
 * package from fixed parts or copies every file of a given template. In a fresh package the
 * document holds only the table; in a template it goes into the main part, just before the body's
 * own section properties. Failures put a message in *error, which must not be null, and return
 * nullopt.
 */
#include "DocxTableWriter.h"

#include "ZipReader.h"
#include "ZipWriter.h"

#include <QRegularExpression>
#include <QStringView>
#include <QXmlStreamReader>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

constexpr char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// A4 with margins of 2 cm: 11906 twips wide, 9638 of them for the table.
constexpr int kTextWidth = 9638;
// Percentages of kTextWidth for a six-column result table, adding to 100. Integer division makes
// the widths 771, 3662, 1445, 1445, 1445 and 867 twips, 9635 in all.
constexpr std::array<int, 6> kResultWeights = {8, 38, 15, 15, 15, 9};
// Of the six result columns only the second stays left-aligned.
constexpr std::array<bool, 6> kResultRightAligned = {true, false, false, true, true, true};

QList<int> ColumnWidths(qsizetype columns) {
    QList<int> widths;
    for (qsizetype c = 0; c < columns; ++c) {
        // Any other count splits evenly, four columns giving 2409 twips each. With zero columns
        // the loop never runs, so nothing divides by zero.
        widths.append(columns == 6 ? kTextWidth * kResultWeights[c] / 100
                                   : kTextWidth / static_cast<int>(columns));
    }
    return widths;
}

// Tabs and line feeds become w:tab and w:br between w:t pieces, and carriage returns are dropped:
// "a\r\nb" gives "a", a break, "b". xml:space="preserve" keeps leading and trailing blanks of each
// piece.
void AppendRunText(QByteArray& out, const QString& text) {
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        if (end > start) {
            out += "<w:t xml:space=\"preserve\">" +
                   DocxTableWriter::XmlText(text.mid(start, end - start)) + "</w:t>";
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\t' || ch == u'\n' || ch == u'\r') {
            flush(i);
            if (ch == u'\t') {
                out += "<w:tab/>";
            } else if (ch == u'\n') {
                out += "<w:br/>";
            }
            start = i + 1;
        }
    }
    flush(text.size());
}

// Each part Write adds is covered: .rels and .xml files by extension, and the document, styles and
// both property parts by name.
QByteArray ContentTypes() {
    return QByteArray(kXmlHead) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "</Types>";
}

// rId1 to rId3 point the package at the document and its two property parts; MainPartName follows
// the officeDocument one when reading a template.
QByteArray PackageRelationships() {
    return QByteArray(kXmlHead) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
           "</Relationships>";
}

// The document's only relationship is to styles.xml, which the fresh package adds beside it.
QByteArray DocumentRelationships() {
    return QByteArray(kXmlHead) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/relationships/styles\" Target=\"styles.xml\"/>"
           "</Relationships>";
}

// Defaults: Arial at 11 pt (w:sz counts half-points, so 22), German language, no space after
// paragraphs and single line spacing (240). The default table style gives 108 twips of side cell
// margin.
QByteArray Styles() {
    return QByteArray(kXmlHead) + "<w:styles xmlns:w=\"" + kWordNs +
           "\"><w:docDefaults><w:rPrDefault><w:rPr>"
           "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:eastAsia=\"Arial\" w:cs=\"Arial\"/>"
           "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"de-DE\"/>"
           "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
           "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
           "</w:pPr></w:pPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
           "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\">"
           "<w:name w:val=\"Normal Table\"/><w:uiPriority w:val=\"99\"/><w:semiHidden/>"
           "<w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar>"
           "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
           "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
           "</w:tblCellMar></w:tblPr></w:style></w:styles>";
}

QByteArray CoreProperties(const DocxTableWriter::Properties& p) {
    // Created and modified carry the same instant, converted to UTC in ISO form.
    const QByteArray when = p.created.toUTC().toString(Qt::ISODate).toUtf8();
    return QByteArray(kXmlHead) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:title>" +
           DocxTableWriter::XmlText(p.title) + "</dc:title><dc:creator>" +
           DocxTableWriter::XmlText(p.author) + "</dc:creator>" +
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + when + "</dcterms:created>" +
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + when + "</dcterms:modified>" +
           "</cp:coreProperties>";
}

QByteArray AppProperties() {
    return QByteArray(kXmlHead) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\"><Application>Chronivo</Application></Properties>";
}

QByteArray NewDocument(const QByteArray& table) {
    // 11906 by 16838 twips is A4; margins of 1134 twips (2 cm) leave the 9638 twips of kTextWidth.
    // The empty paragraph does the same job as in InsertTable.
    return QByteArray(kXmlHead) + "<w:document xmlns:w=\"" + kWordNs +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<w:body>" +
           table +
           "<w:p/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
           "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

// The main document part named by the package relationships.
QString MainPartName(ZipReader& zip) {
    const auto rels = zip.Read(u"_rels/.rels"_s);
    if (!rels) {
        return {};
    }
    QXmlStreamReader xml(*rels);
    while (!xml.atEnd()) {
        xml.readNext();
        // The first Relationship whose Type ends in "/officeDocument" names the part.
        if (xml.isStartElement() && xml.name() == u"Relationship" &&
            xml.attributes().value(u"Type"_s).endsWith(u"/officeDocument")) {
            QString target = xml.attributes().value(u"Target"_s).toString();
            // An absolute Target such as "/word/document.xml" thus compares as
            // "word/document.xml".
            while (target.startsWith(u'/')) {
                target.remove(0, 1);
            }
            return target;
        }
    }
    // Empty when there is no package relationships part or no such relationship; Write then
    // rejects the template.
    return {};
}

// The template's body with the table added at its end, before the body's own section
// properties (which must stay its last child).
std::optional<QByteArray> InsertTable(const QByteArray& documentXml, const QByteArray& table,
                                      QString* error) {
    // The text is parsed once to check that it is well-formed XML and to learn the prefix of the
    // body element in the main namespace. The later steps work on the plain text.
    const QString doc = QString::fromUtf8(documentXml);
    QString prefix;
    bool foundBody = false;
    QXmlStreamReader xml(doc);
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A DTD ends the scan, and the check below then rejects the template.
        if (token == QXmlStreamReader::DTD) {
            break;
        }
        if (token == QXmlStreamReader::StartElement && !foundBody && xml.name() == u"body" &&
            xml.namespaceUri() == QLatin1String(kWordNs)) {
            foundBody = true;
            prefix = xml.prefix().toString();
        }
    }
    // A parse error, a missing body element and a DTD all give the same message.
    if (xml.hasError() || !foundBody || xml.tokenType() == QXmlStreamReader::DTD) {
        *error = u"Die Word-Vorlage ist kein lesbares Dokument."_s;
        return std::nullopt;
    }
    // p is "w:" for the usual prefix and empty for a default namespace, so the textual searches
    // below spell tags as the template does.
    const QString p = prefix.isEmpty() ? QString() : prefix + u':';
    // The last closing body tag marks where the body ends; everything after it is left in place.
    const qsizetype bodyEnd = doc.lastIndexOf(u"</"_s + p + u"body>"_s);
    if (bodyEnd < 0) {
        *error = u"Die Word-Vorlage ist kein lesbares Dokument."_s;
        return std::nullopt;
    }
    // Section properties nest (a recorded change holds the former ones); the body's own
    // are the outermost element that only blanks separate from the body's end. Those of
    // a paragraph stand inside it and never qualify.
    qsizetype insertAt = bodyEnd;
    // Group 1 holds "/" for a closing tag and group 2 holds "/" for a self-closing one; any
    // attributes in between are skipped.
    const QRegularExpression tag(u"<(/?)"_s + QRegularExpression::escape(p) +
                                 u"sectPr(?:\\s[^>]*?)?(/?)>"_s);
    // depth counts open sectPr elements, and start is where the outermost open one began.
    int depth = 0;
    qsizetype start = -1;
    auto atBodyEnd = [&](qsizetype end) {
        return QStringView(doc).mid(end, bodyEnd - end).trimmed().isEmpty();
    };
    // In "<w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:sectPr>…</w:sectPr></w:body>", the self-closing
    // tag is followed by "</w:pPr>" and is passed over. The outer pair closes at depth 0 with only
    // the body's end after it, so insertAt becomes the start of its opening tag. Without any match
    // insertAt stays at the body's end.
    for (auto it = tag.globalMatch(QStringView(doc).left(bodyEnd)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            if (--depth == 0 && atBodyEnd(m.capturedEnd())) {
                insertAt = start;
            }
        } else if (!m.captured(2).isEmpty()) {
            if (depth == 0 && atBodyEnd(m.capturedEnd())) {
                insertAt = m.capturedStart();
            }
        } else if (depth++ == 0) {
            start = m.capturedStart();
        }
    }
    QByteArray tableXml = table;
    if (prefix != u"w") {
        tableXml.replace(0, 6, QByteArray("<w:tbl xmlns:w=\"") + kWordNs + "\">");
    }
    // A paragraph after the table keeps it from touching the section's end.
    const QByteArray paragraph = (u"<"_s + p + u"p/>"_s).toUtf8();
    // The table and an empty paragraph with the template's prefix go in at insertAt, and the whole
    // text is written back as UTF-8.
    return doc.left(insertAt).toUtf8() + tableXml + paragraph + doc.mid(insertAt).toUtf8();
}

} // namespace

// Escapes &, < and > and drops code points XML 1.0 does not allow, such as U+0001 or U+FFFF. The
// rest is written as UTF-8, so "A<B" becomes "A&lt;B".
QByteArray DocxTableWriter::XmlText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t cp : QStringView(text).toUcs4()) {
        switch (cp) {
        case U'&':
            out += "&amp;";
            continue;
        case U'<':
            out += "&lt;";
            continue;
        case U'>':
            out += "&gt;";
            continue;
        default:
            break;
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!allowed) {
            continue;
        }
        // ASCII goes in as one byte; any other code point goes through a UTF-8 conversion of that
        // single character.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            out += QString::fromUcs4(&cp, 1).toUtf8();
        }
    }
    return out;
}

QByteArray DocxTableWriter::TableXml(const QList<QStringList>& rows) {
    // The first row sets the column count. Extra cells of a longer row are left out, and the
    // missing cells of a shorter row come out empty because value() gives an empty string. An
    // empty list makes a table with no columns and no rows.
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().size();
    const QList<int> widths = ColumnWidths(columns);
    QByteArray out;
    out.reserve(512 + rows.size() * columns * 200);
    // A w:tblW of 5000 in "pct" means full width, since the unit is fiftieths of a percent. The
    // fixed layout keeps the grid widths as set.
    out += "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>"
           "<w:top w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"808080\"/>"
           "<w:left w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"808080\"/>"
           "<w:bottom w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"808080\"/>"
           "<w:right w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"808080\"/>"
           "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
           "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"808080\"/>"
           "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
           "<w:left w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"80\" w:type=\"dxa\"/>"
           "</w:tblCellMar><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" "
           "w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/>"
           "</w:tblPr><w:tblGrid>";
    for (const int w : widths) {
        out += "<w:gridCol w:w=\"" + QByteArray::number(w) + "\"/>";
    }
    out += "</w:tblGrid>";
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool header = r == 0;
        // The header row repeats at the top of each page, and no row breaks across pages.
        out += header ? "<w:tr><w:trPr><w:cantSplit/><w:tblHeader/></w:trPr>"
                      : "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
        // Every other result row is tinted so a line is easy to follow on the board.
        const char* fill = header ? "91B5FF" : (r % 2 == 0 ? "EEF4FF" : nullptr);
        for (qsizetype c = 0; c < columns; ++c) {
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(widths[c]) +
                   "\" w:type=\"dxa\"/>";
            // With the header as row 0, data rows 2, 4, 6 and on get the light fill and odd rows
            // get none.
            if (fill) {
                out +=
                    QByteArray("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + fill + "\"/>";
            }
            out += "</w:tcPr><w:p><w:pPr><w:spacing w:before=\"30\" w:after=\"30\"/>";
            // Header cells are centred; right alignment applies only in the six-column layout.
            if (header) {
                out += "<w:jc w:val=\"center\"/>";
            } else if (columns == 6 && kResultRightAligned[c]) {
                out += "<w:jc w:val=\"right\"/>";
            }
            out += "</w:pPr>";
            const QString text = rows[r].value(c);
            // An empty cell keeps its paragraph but gets no run.
            if (!text.isEmpty()) {
                out += header ? "<w:r><w:rPr><w:b/></w:rPr>" : "<w:r>";
                AppendRunText(out, text);
                out += "</w:r>";
            }
            out += "</w:p></w:tc>";
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
    return out;
}

std::optional<QByteArray> DocxTableWriter::Write(const QList<QStringList>& rows,
                                                 const Properties& properties,
                                                 const std::optional<QByteArray>& templateDocx,
                                                 QString* error) {
    // The table is built once and used by both paths.
    const QByteArray table = TableXml(rows);
    ZipWriter out;
    // Only the fresh package gets core.xml from properties; a template keeps its own property
    // parts.
    if (!templateDocx) {
        out.Add(u"[Content_Types].xml"_s, ContentTypes());
        out.Add(u"_rels/.rels"_s, PackageRelationships());
        out.Add(u"word/document.xml"_s, NewDocument(table));
        out.Add(u"word/_rels/document.xml.rels"_s, DocumentRelationships());
        out.Add(u"word/styles.xml"_s, Styles());
        out.Add(u"docProps/core.xml"_s, CoreProperties(properties));
        out.Add(u"docProps/app.xml"_s, AppProperties());
    } else {
        ZipReader in;
        if (!in.Open(*templateDocx)) {
            *error = u"Die Word-Vorlage kann nicht gelesen werden: "_s + in.ErrorString();
            return std::nullopt;
        }
        const QString main = MainPartName(in);
        if (main.isEmpty() || !in.Contains(main)) {
            *error = u"Die Word-Vorlage ist kein Word-Dokument."_s;
            return std::nullopt;
        }
        for (const QString& name : in.Names()) {
            // Directory entries, whose names end in "/", are not copied.
            if (name.endsWith(u'/')) {
                continue;
            }
            auto data = in.Read(name);
            if (!data) {
                *error = u"Die Word-Vorlage kann nicht gelesen werden: "_s + in.ErrorString();
                return std::nullopt;
            }
            // The main part is matched ignoring case, as MainPartName returns the Target as
            // written.
            if (name.compare(main, Qt::CaseInsensitive) == 0) {
                data = InsertTable(*data, table, error);
                if (!data) {
                    return std::nullopt;
                }
            } else if (name == u"[Content_Types].xml") {
                // A document template (.dotx) becomes a document.
                data->replace("wordprocessingml.template.main+xml",
                              "wordprocessingml.document.main+xml");
            }
            out.Add(name, *data);
        }
    }
    // Finish gives the archive bytes, or nullopt with its ErrorString passed on as the error.
    auto bytes = out.Finish();
    if (!bytes) {
        *error = out.ErrorString();
    }
    return bytes;
}

} // namespace reports
