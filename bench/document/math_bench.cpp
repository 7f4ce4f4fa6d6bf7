// Typesetting formulas against laying out as many lines of text in the same
// run; and hostile math in a document against prose of the same length.
#include "bench_support.h"
#include "markdown_document_builder.h"
#include "math_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPalette>
#include <QTextLayout>

#include <cstdio>

namespace {

// Each entry must be one that renderMath can typeset, since typesetFormulas() ends the program at
// the first that fails.
const char* const everydayFormulas[] = {
    R"(\sum_{i=1}^{n} i = \frac{n(n+1)}{2})",
    R"(\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2})",
    R"(\begin{pmatrix} a & b \\ c & d \end{pmatrix}^{-1} = \frac{1}{ad - bc}\begin{pmatrix} d & -b \\ -c & a \end{pmatrix})",
    R"(f(x) = \begin{cases} x^2 & \text{if } x \ge 0 \\ -x & \text{otherwise} \end{cases})",
    R"(\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\ &\le 2(a^2 + b^2) \end{aligned})",
    R"(\mathbb{E}[X] = \sum_{x} x \, P(X = x))",
    R"(\hat{\beta} = (X^\top X)^{-1} X^\top y)",
    R"(\nabla \cdot \mathbf{E} = \frac{\rho}{\varepsilon_0})",
    R"(i\hbar \frac{\partial}{\partial t} \Psi = \hat{H} \Psi)",
    R"(\lim_{n \to \infty} \left(1 + \frac{1}{n}\right)^n = e)",
    R"(O(n \log n))",
    R"(\sigma = \sqrt{\frac{1}{N} \sum_{i=1}^{N} (x_i - \mu)^2})",
    R"(\binom{n}{k} = \frac{n!}{k!\,(n-k)!})",
    R"(\overbrace{1 + 1 + \cdots + 1}^{n} = n)",
    R"(A \xrightarrow{f} B \xrightarrow{g} C)",
    R"(\boxed{e^{i\pi} + 1 = 0})",
};

const char* const proseLine = "The quick brown fox jumps over the lazy dog near the riverbank.";

double layOutLines(int count, const QFont& font) {
    return medianMs(5, [&] {
        for (int i = 0; i < count; ++i) {
            // The number at the end makes each line of a run a different text, so a line cannot
            // simply be reused from the one before.
            QTextLayout layout(QString::fromLatin1(proseLine) + QString::number(i), font);
            layout.beginLayout();
            // One line is made for each layout, so the count is of lines and not of wrapped
            // paragraphs.
            layout.createLine().setLineWidth(800);
            layout.endLayout();
        }
    });
}

double typesetFormulas(int count, const QFont& font) {
    constexpr int kinds = int(sizeof(everydayFormulas) / sizeof(everydayFormulas[0]));
    return medianMs(5, [&] {
        for (int i = 0; i < count; ++i) {
            // One in four is set in display style. As 4 divides the 16 entries, it is the same
            // four each time (0, 4, 8 and 12); with a 17th entry the style of a formula would
            // change from round to round.
            const bool display = i % 4 == 0;
            // A formula that falls back would take a different time and spoil the ratio, so the
            // run stops and names it.
            if (!renderMath(QString::fromUtf8(everydayFormulas[i % kinds]), display, font, Qt::black, 2.0)) {
                std::fprintf(stderr, "fell back: %s\n", everydayFormulas[i % kinds]);
                std::exit(1);
            }
        }
    });
}

// Three runs of building and layout together; the document is also destroyed inside the timing.
double buildAndLayOut(const QString& markdown) {
    const DocumentStyle style = DocumentStyle::fromPalette(QPalette());
    return medianMs(3, [&] {
        MarkdownDocument built = buildMarkdownDocument(markdown, QString(), LinkStyling{}, style);
        built.document->setTextWidth(800);
        built.document->documentLayout()->documentSize();
    });
}

QString proseOfLength(qsizetype length) {
    QString text;
    while (text.size() < length)
        text += QString::fromLatin1(proseLine) + u' ';
    // Whole sentences are added until the length is reached, then cut to it exactly. There are no
    // line breaks, so the result is one long paragraph.
    return text.left(length);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Qt puts another font in place of a missing one, so the times compare only between machines
    // with the same fonts. The size is in pixels and so does not depend on the screen's
    // resolution.
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(16);
    // Warm the font caches of both sides before measuring.
    typesetFormulas(20, font);
    // Twenty is more than the 16 formulas, so each has been typeset at least once before
    // measuring.
    layOutLines(20, font);

    // The same count goes to both sides, so the ratio is one formula against one line.
    const int count = 1000;
    const double text = layOutLines(count, font);
    const double math = typesetFormulas(count, font);
    std::printf("1,000 formulas typeset to images: %.1f ms; 1,000 lines of text laid out: %.1f ms; ratio %.1fx\n", math,
                text, math / text);

    // 1 + 3 x 9,300 + 2 = 27,903 characters. Each command has the next as its argument, down to
    // the single x.
    const QString chain = QStringLiteral("$") + QString(R"(\bm)").repeated(9300) + QStringLiteral("x$");
    const double chainMs = buildAndLayOut(chain);
    const double chainProse = buildAndLayOut(proseOfLength(chain.size()));
    std::printf("28 KB unbraced math chain: %.1f ms; prose of the same length: %.1f ms; ratio %.2fx\n", chainMs,
                chainProse, chainMs / chainProse);

    QString oversized;
    // Each formula has 2 + 400 x 5 + 260 x 8 + 4 = 4,086 characters, and the blank line after it
    // keeps the ten in separate paragraphs. The prose beside it is therefore 40,860 characters
    // long.
    for (int i = 0; i < 10; ++i)
        oversized += QStringLiteral("$$") + QString(R"(\sqrt)").repeated(400) + QString(R"(\dfrac x)").repeated(260) +
                     QStringLiteral("$$\n\n");
    const double oversizedMs = buildAndLayOut(oversized);
    const double oversizedProse = buildAndLayOut(proseOfLength(oversized.size()));
    std::printf("ten oversized formulas: %.1f ms; prose of the same length: %.1f ms; ratio %.2fx\n", oversizedMs,
                oversizedProse, oversizedMs / oversizedProse);
    return 0;
}
