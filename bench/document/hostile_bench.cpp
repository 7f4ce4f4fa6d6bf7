// Hostile documents against ordinary prose of the same length: building and
// laying out each at 800 px, as a ratio (1.0 = as fast as prose).
#include "bench_support.h"
#include "markdown_document_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTextDocument>

#include <cstdio>

namespace {

// Words of three to nine letters in paragraphs of about 600 characters.
QString prose(qsizetype length) {
    // The fixed seed gives the same prose on each run. The 16 spare characters cover the
    // overshoot: the last word and its break add at most 9 + 2 to a text one short of the length.
    QRandomGenerator random(7);
    QString text;
    text.reserve(length + 16);
    qsizetype paragraph = 0;
    while (text.size() < length) {
        const int letters = 3 + int(random.bounded(7));
        for (int i = 0; i < letters; ++i)
            text += QChar(u'a' + random.bounded(26));
        paragraph += letters + 1;
        // The count includes one separator a word, so a paragraph ends with the first word that
        // takes it past 600, at 601 to 610.
        if (paragraph > 600) {
            text += QStringLiteral("\n\n");
            paragraph = 0;
        } else {
            text += u' ';
        }
    }
    // Cut to the exact length, because report() compares texts of equal size.
    text.truncate(length);
    return text;
}

// Letters and digits with no place to wrap, as in a base64 blob.
QString run(qsizetype length) {
    QRandomGenerator random(11);
    // 26 + 26 + 10 + 2 = 64 characters, which the bound of the random index below must match.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(64))];
    return text;
}

double buildAndLayOutMs(const QString& markdown, int runs) {
    // Made at the first call and then kept, so the application object must exist before that call.
    static const DocumentStyle style = DocumentStyle::fromPalette(QGuiApplication::palette());
    static LinkStyling styling = [] {
        LinkStyling s;
        // Accepts every anchor at once, so checking anchors adds next to nothing to the time.
        s.isValidAnchor = [](const QString&) { return true; };
        return s;
    }();
    return medianMs(runs, [&] {
        MarkdownDocument built =
            buildMarkdownDocument(markdown, QStringLiteral("https://example.org/hostile.md"), styling, style);
        // Building and layout are both timed here, since a document can be slow in either. Asking
        // for the size forces the layout to finish.
        built.document->setTextWidth(800);
        built.document->documentLayout()->documentSize();
    });
}

void report(const char* name, const QString& markdown) {
    // Above 1,048,576 characters three runs are enough; the 2 MB cases fall here. Both sides get
    // the same number.
    const int runs = markdown.size() > (1 << 20) ? 3 : 5;
    const double hostile = buildAndLayOutMs(markdown, runs);
    const double baseline = buildAndLayOutMs(prose(markdown.size()), runs);
    // 90 ms against 40 ms prints 2.25 and is marked; a ratio of exactly 2 is not.
    std::printf("%-34s %9lld %10.1f %10.1f %7.2f%s\n", name, static_cast<long long>(markdown.size()), hostile, baseline,
                hostile / baseline, hostile / baseline > 2.0 ? "  over 2" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("%-34s %9s %10s %10s %7s\n", "document", "chars", "ms", "prose ms", "ratio");

    // Each > opens one more level, even without spaces between. The first blank line in the prose
    // ends the quote, so only its first paragraph is nested.
    report("1,000 levels of >", QString(1000, u'>') + u' ' + prose(4000));
    report("2 MB line in a paragraph", run(2 << 20));
    report("2 MB line in a code block", QStringLiteral("```\n") + run(2 << 20) + QStringLiteral("\n```\n"));
    // The b keeps the spaces inside the heading, as Markdown strips trailing ones.
    report("64,000 spaces in a heading", QStringLiteral("# a") + QString(64000, u' ') + QStringLiteral("b\n"));
    QString chain = QStringLiteral("$");
    // Three characters a step from the opening $, so 9,557 commands give exactly 28,672
    // characters.
    while (chain.size() < 28 * 1024)
        chain += QStringLiteral("\\bm");
    report("28 KB unbraced math chain", chain + QStringLiteral("x$\n"));
    QString formula = QStringLiteral("$$");
    // Without braces each root takes the next one as its argument, so the formula nests instead of
    // growing sideways.
    for (int i = 0; i < 400; ++i)
        formula += QStringLiteral("\\sqrt ");
    for (int i = 0; i < 260; ++i)
        formula += QStringLiteral("\\dfrac x ");
    formula += QStringLiteral("$$\n\n");
    report("ten oversized formulas", formula.repeated(10));
    QString list;
    QString quote;
    for (int i = 0; i < 20000; ++i) {
        list += QStringLiteral("- item %1 of a long list\n").arg(i);
        // The bare > is a blank line inside the quote, so each line becomes a paragraph of its own
        // within one quote.
        quote += QStringLiteral("> line %1 of a long quote\n>\n").arg(i);
    }
    report("20,000-item list", list);
    report("20,000-paragraph quote", quote);
    std::printf("(ratio = hostile / prose of the same length; the goal is 2 or less)\n");
    return 0;
}
