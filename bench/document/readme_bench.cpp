// An HTML-heavy README of about 1 MB, built and laid out, against the same
// text with its HTML removed; a 1 MB line of inline HTML against the same line
// in Markdown; the footnote pass against a build of the
// same text without footnotes, with md4c's bare parse as the floor; and a
// document written right to left against the same text in Latin letters.
#include "bench_support.h"
#include "footnotes.h"
#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString fixture(const char* name = "readme_html.md") {
    QFile file(QStringLiteral(QUORLIN_SOURCE_DIR "/tests/fixtures/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fixture not found: %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    return QString::fromUtf8(file.readAll());
}

double buildMs(const QString& text, int runs) {
    const DocumentStyle style = DocumentStyle::fromPalette(QPalette());
    return medianMs(runs,
                    [&] { buildMarkdownDocument(text, QStringLiteral("https://h.org/pkg/README.md"), {}, style); });
}

double buildAndLayOutMs(const QString& text, int runs) {
    const DocumentStyle style = DocumentStyle::fromPalette(QPalette());
    return medianMs(runs, [&] {
        MarkdownDocument built = buildMarkdownDocument(text, QStringLiteral("https://h.org/pkg/README.md"), {}, style);
        built.document->setTextWidth(800);
        built.document->documentLayout()->blockBoundingRect(built.document->lastBlock());
    });
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    constexpr int runs = 5;

    const QString one = fixture();
    QString html;
    while (html.size() < 1000000)
        html += one + u'\n';
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString plain = html;
    plain.remove(tag);
    const double htmlMs = buildAndLayOutMs(html, runs);
    const double plainMs = buildAndLayOutMs(plain, runs);
    std::printf("HTML-heavy README (%lld KB): %.0f ms, %.2fx the same text without HTML (%.0f ms)\n",
                static_cast<long long>(html.size() / 1024), htmlMs, htmlMs / plainMs, plainMs);

    // A 1 MB single line of inline HTML, against the same line written as Markdown.
    const QString htmlLine = QStringLiteral("<span><b>x</b> <a href=\"y.md\">y</a></span> ").repeated(23000);
    const QString markdownLine = QStringLiteral("**x** [y](y.md) ").repeated(23000);
    const double htmlLineMs = buildAndLayOutMs(htmlLine, runs);
    const double markdownLineMs = buildAndLayOutMs(markdownLine, runs);
    std::printf("One line of inline HTML (%lld KB): %.0f ms, %.2fx the same line as Markdown (%.0f ms)\n",
                static_cast<long long>(htmlLine.size() / 1024), htmlLineMs, htmlLineMs / markdownLineMs,
                markdownLineMs);

    // One footnote per 2 KB of prose, all referenced.
    const QString prose = corpusText(20000).left(20000);
    QString withNotes;
    QString withoutNotes;
    for (int n = 1; withNotes.size() < 1000000; ++n) {
        withNotes +=
            prose +
            QStringLiteral("\n\nA sentence with a note[^n%1] in it.\n\n[^n%1]: Note %1, *emphasised*.\n\n").arg(n);
        withoutNotes +=
            prose + QStringLiteral("\n\nA sentence with a note in it.\n\nNote %1, *emphasised*.\n\n").arg(n);
    }
    const double notesMs = buildAndLayOutMs(withNotes, runs);
    const double noNotesMs = buildAndLayOutMs(withoutNotes, runs);
    const double passMs = medianMs(runs, [&] { extractFootnotes(withNotes); });
    const double parseMs = parseOnlyMs(withNotes.toUtf8(), runs);
    std::printf("Footnotes (1 MB, %lld notes): build and layout %.2fx the text without them; the footnote pass "
                "%.1f ms = %.2fx md4c's bare parse (%.1f ms)\n",
                static_cast<long long>(withNotes.count(QStringLiteral("]: Note"))), notesMs / noNotesMs, passMs,
                passMs / parseMs, parseMs);

    // Arabic and Hebrew to 1 MB, against the same text with each of their
    // letters written as a Latin one: the same length and structure, left to right.
    const QString rtlOne = fixture("right_to_left.md");
    QString rtl;
    while (rtl.size() < 1000000)
        rtl += rtlOne + u'\n';
    QString latin = rtl;
    for (QChar& c : latin) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            c = QChar(u'a' + c.unicode() % 26);
    }
    // The two builds take turns, so that a busy machine slows both alike.
    std::vector<double> rtlTimes, latinTimes;
    for (int i = 0; i < 4 * runs; ++i) {
        rtlTimes.push_back(buildMs(rtl, 1));
        latinTimes.push_back(buildMs(latin, 1));
    }
    std::sort(rtlTimes.begin(), rtlTimes.end());
    std::sort(latinTimes.begin(), latinTimes.end());
    const double rtlBuildMs = rtlTimes[rtlTimes.size() / 2];
    const double latinBuildMs = latinTimes[latinTimes.size() / 2];
    const double rtlMs = buildAndLayOutMs(rtl, runs);
    const double latinMs = buildAndLayOutMs(latin, runs);
    std::printf("Right to left (%lld K characters): build %.0f ms, %.2fx the same text left to right (%.0f ms); "
                "build and layout %.0f ms, %.2fx (%.0f ms)\n",
                static_cast<long long>(rtl.size() / 1000), rtlBuildMs, rtlBuildMs / latinBuildMs, latinBuildMs, rtlMs,
                rtlMs / latinMs, latinMs);
    return 0;
}
