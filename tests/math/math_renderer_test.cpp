// Typesetting of TeX math into images: what is accepted, and that the layout
// has the shape typeset math should have.
#include "math_renderer.h"
#include "tagged_equation.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <QTest>

namespace {

// Feeds TeX strings to renderMath and checks either that nothing comes back or that the returned
// image measures as typeset math should. Tables pair each formula with a name, and a test of the
// same name runs once per row. Formulas that have to render mostly go through render(), which ends
// the run on failure, while tests expecting a refusal call renderMath directly and look at the
// optional. Layout is judged without reference pictures: by logical size and baseline, and by
// inkRuns, which turns an image into the rows or columns that hold ink. bodyFont fixes family and
// pixel size, so all measurements rest on the same letters.
QFont bodyFont(int pixels = 16) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// Unwraps the optional for formulas that must be accepted; qFatal ends the whole process, so it
// has no use where a refusal is expected. With the default ratio of 2.0 an image has two device
// pixels per logical pixel, which matters when reading tolerances: those on ink are in device
// pixels, those on logicalSize are not.
MathImage render(const QString& tex, bool display = false, int pixels = 16, qreal dpr = 2.0,
                 const QColor& color = Qt::black) {
    const std::optional<MathImage> image = renderMath(tex, display, bodyFont(pixels), color, dpr);
    if (!image)
        qFatal("no image for %s", qPrintable(tex));
    return *image;
}

// The baseline is measured from the top edge, so the rest of the height is what hangs below it: an
// image 30 high with its baseline at 22 has a depth of 8.
double depth(const MathImage& m) { return m.logicalSize.height() - m.baseline; }

using Run = std::pair<int, int>; // first and last pixel with ink

// Runs of rows (Vertical) or columns (Horizontal) that hold ink, within the
// rows of `band` when one is given.
std::vector<Run> inkRuns(const QImage& image, Qt::Orientation orientation, Run band = {-1, -1}) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const bool vertical = orientation == Qt::Vertical;
    // `length` runs along the axis being cut into runs, `across` along the one searched for ink at
    // each step. For Vertical, i is a row and j walks its columns; for Horizontal the roles swap.
    const int length = vertical ? argb.height() : argb.width();
    const int across = vertical ? argb.width() : argb.height();
    std::vector<Run> runs;
    int start = -1;
    // Goes one step past the end on purpose. At i == length the inner loop does not run, ink stays
    // false, and a run touching the border is closed: with length 10 and ink in 7 to 9, the step i
    // = 10 records {7, 9}.
    for (int i = 0; i <= length; ++i) {
        bool ink = false;
        for (int j = 0; i < length && j < across && !ink; ++j) {
            // Only a Horizontal scan looks at the band; a Vertical one ignores it. Both ends are
            // inclusive, as in the runs returned here, so a row run from a Vertical scan can be
            // passed straight back as the band.
            if (!vertical && band.first >= 0 && (j < band.first || j > band.second))
                continue;
            const int x = vertical ? j : i, y = vertical ? i : j;
            // A pixel counts from about a quarter opacity (65 of 255), so faint antialiased
            // fringes neither widen a run nor join two neighbours.
            ink = qAlpha(argb.pixel(x, y)) > 64;
        }
        if (ink && start < 0)
            start = i;
        if (!ink && start >= 0) {
            // i is the first line without ink, so the run ended one before it. Ink in rows 3, 4
            // and 8 gives {3, 4} and {8, 8}.
            runs.push_back({start, i - 1});
            start = -1;
        }
    }
    return runs;
}

} // namespace

class MathRendererTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before supportedInputRenders and runs that test once for each row. The
    // display column picks the mode in which the row is tried; no row is tried in both.
    void supportedInputRenders_data() {
        QTest::addColumn<QString>("tex");
        QTest::addColumn<bool>("display");
        QTest::newRow("letters and operators") << "a + b - c = d < e" << false;
        QTest::newRow("greek") << R"(\alpha\beta\Gamma\Omega\varepsilon\varphi)" << false;
        QTest::newRow("symbols")
            << R"(\infty \pm \times \le \neq \approx \in \notin \subseteq \forall \partial \nabla \ldots \cdots)"
            << false;
        QTest::newRow("scripts on one base") << "x_i^2 + x^{n+1}_{j,k}" << false;
        // Primes followed by a power are accepted as one superscript, while the reverse order,
        // x^2', is among the rejected inputs below.
        QTest::newRow("primes") << "f'(x) + f''^2_1" << false;
        QTest::newRow("fractions") << R"(\frac{a}{b} + \dfrac12 + \tfrac{x}{y})" << false;
        QTest::newRow("roots") << R"(\sqrt{x} + \sqrt[3]{x+y})" << false;
        QTest::newRow("display sum") << R"(\sum_{i=1}^{n} i = \frac{n(n+1)}{2})" << true;
        QTest::newRow("integrals") << R"(\int_0^\infty e^{-x^2}\,dx + \oint_C F \cdot dr)" << true;
        QTest::newRow("limit") << R"(\lim_{x \to 0} \frac{\sin x}{x})" << true;
        QTest::newRow("fonts") << R"(\mathbf{v} \in \mathbb{R}^n, \mathrm{d}x, \mathbb{NZQC})" << false;
        QTest::newRow("text") << R"(x = 1 \text{ if } y > 0)" << false;
        QTest::newRow("scaled delimiters")
            << R"(\left( \frac{a}{b} \right)^2 \left\{ x \right. \left| y \right|)" << false;
        QTest::newRow("spacing") << R"(a\,b\;c\quad d\qquad e\!f)" << false;
        QTest::newRow("functions") << R"(\sin x + \cos y + \log_2 n + \exp(x) + \ln 2)" << false;
        QTest::newRow("accents") << R"(\hat{x} + \vec{v} + \overline{AB} + \bar y)" << false;
        QTest::newRow("binomial") << R"(\binom{n}{k})" << true;
        QTest::newRow("unicode input") << "α ≤ β" << false;
        // environments
        QTest::newRow("matrix") << R"(\begin{matrix} a & b \\ c & d \end{matrix})" << true;
        QTest::newRow("pmatrix") << R"(A = \begin{pmatrix} 1 & 2 \\ 3 & 4 \end{pmatrix})" << true;
        QTest::newRow("bmatrix with dots")
            << R"(\begin{bmatrix} a_{11} & \cdots & a_{1n} \\ \vdots & \ddots & \vdots \\ a_{m1} & \cdots & a_{mn} \end{bmatrix})"
            << true;
        QTest::newRow("vmatrix") << R"(\det A = \begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc)" << true;
        QTest::newRow("Bmatrix and Vmatrix")
            << R"(\begin{Bmatrix} x \end{Bmatrix} \begin{Vmatrix} y \end{Vmatrix})" << false;
        QTest::newRow("cases") << R"(|x| = \begin{cases} x & \text{if } x \ge 0 \\ -x & \text{otherwise} \end{cases})"
                               << true;
        // The second line starts with &, so its left cell is empty and must still hold its column.
        QTest::newRow("aligned") << R"(\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\ &\le 2a^2 + 2b^2 \end{aligned})"
                                 << true;
        QTest::newRow("align*") << R"(\begin{align*} x &= 1 & y &= 2 \\ z &= 3 \end{align*})" << true;
        QTest::newRow("gathered") << R"(\begin{gathered} x + y = 1 \\ x - y = 0 \end{gathered})" << true;
        QTest::newRow("array with rules")
            << R"(\begin{array}{c|cc} & 0 & 1 \\ \hline 0 & 0 & 1 \\ 1 & 1 & 0 \end{array})" << true;
        QTest::newRow("environment inside an inline formula")
            << R"(\left(\begin{smallmatrix} a & b \\ c & d \end{smallmatrix}\right))" << false;
        QTest::newRow("lines of a display") << R"(a = b \\ c = d)" << true;
        QTest::newRow("columns of a display") << R"(a &= b \\ &= c)" << true;
        // spacing, boxes, colours and the rest of the everyday constructs
        QTest::newRow("all spacing commands")
            << R"(a\,b\:c\;d\!e\ f\quad g\qquad h\enspace i\hspace{1em}j\mkern3mu k)" << false;
        QTest::newRow("boxed") << R"(\boxed{E = mc^2})" << true;
        // Covers a switch confined by braces, a colour given as a hex value for one argument, and
        // a switch that runs to the end of the formula.
        QTest::newRow("color switch and argument")
            << R"({\color{red} x} + \textcolor{#00aa00}{y} + \color{blue} z)" << false;
        QTest::newRow("overbrace and underbrace")
            << R"(\overbrace{a + \cdots + a}^{n} = \underbrace{x + y}_{\text{two}})" << true;
        QTest::newRow("labelled arrows") << R"(A \xrightarrow{f} B \xleftarrow[g]{} C \xRightarrow[below]{above} D)"
                                         << true;
        QTest::newRow("cancel") << R"(\frac{\cancel{x} y}{\cancel{x}} + \bcancel{a} + \xcancel{b})" << true;
        QTest::newRow("substack") << R"(\sum_{\substack{0 \le i \le m \\ 0 < j < n}} P(i, j))" << true;
        QTest::newRow("phantoms") << R"(x \phantom{+ y} = \hphantom{a} b \vphantom{\frac12} c)" << false;
        // Has to be a display row: loneTagStandsAtTheColumnsEdge expects an inline \tag{1} to give
        // nothing.
        QTest::newRow("tag") << R"(E = mc^2 \tag{1.3})" << true;
        QTest::newRow("mathop and mathrel") << R"(\mathop{\mathrm{Res}}_{z = 0} f \mathrel{\#} g)" << true;
        QTest::newRow("text and friends")
            << R"(\text{if } \textbf{b} \textit{i} \textrm{r} \texttt{t} \textsf{s} \mbox{m} \text{for $x > 0$})"
            << false;
        QTest::newRow("operatorname") << R"(\operatorname{rank} A + \operatorname*{arg\,max}_{x \in X} f(x))" << true;
        QTest::newRow("overset, underset, stackrel")
            << R"(\overset{!}{=} \underset{x \to 0}{\longrightarrow} \stackrel{\text{def}}{=})" << false;
        QTest::newRow("not") << R"(a \not= b, x \not\in A, p \not\perp q)" << false;
        QTest::newRow("limits and nolimits") << R"(\int\limits_0^1 f \sum\nolimits_{i} x_i)" << true;
        QTest::newRow("big delimiters") << R"(\big( \Big[ \bigg\{ \Bigg| x \Bigg| \bigg\} \Big] \big) \bigl( a \bigr))"
                                        << false;
        QTest::newRow("styles") << R"(\displaystyle \sum_i x_i + \textstyle \sum_i x_i + \scriptstyle x)" << false;
        // A dot after \left or \right stands for no delimiter but still closes the pair, and
        // \middle is legal only between the two.
        QTest::newRow("one-sided delimiters and middle")
            << R"(\left. \frac{df}{dx} \right|_{x = 0} + \left\{ x \middle| x > 0 \right\})" << true;
        QTest::newRow("wide accents") << R"(\widehat{xyz} + \widetilde{abc} + \overleftrightarrow{AB})" << false;
        QTest::newRow("old-style fraction and font switches")
            << R"({a \over b} + {n \choose k} + {\bf v} + {\rm d}x)" << false;
    }
    // Calls renderMath itself instead of render(), so that a refused formula fails its own row and
    // the remaining rows still run.
    void supportedInputRenders() {
        QFETCH(QString, tex);
        QFETCH(bool, display);
        const std::optional<MathImage> m = renderMath(tex, display, bodyFont(), Qt::black, 2.0);
        QVERIFY(m.has_value());
        QVERIFY(!m->image.isNull());
        QCOMPARE(m->image.devicePixelRatio(), 2.0);
        // At a 16 pixel font even the smallest formula of the table is larger than this, so an
        // image that is valid but practically empty fails.
        QVERIFY(m->logicalSize.width() > 5 && m->logicalSize.height() > 5);
        // A baseline equal to the height is allowed: it means that nothing hangs below the line.
        QVERIFY(m->baseline > 0 && m->baseline <= m->logicalSize.height());
        // the image holds exactly the logical size at the requested ratio
        QCOMPARE(m->image.width(), qRound(m->logicalSize.width() * 2.0));
        // For example, a logical height of 20.5 at ratio 2 must give 41 rows of pixels.
        QCOMPARE(m->image.height(), qRound(m->logicalSize.height() * 2.0));
    }

    void unsupportedOrMalformedInputGivesNothing_data() {
        // There is no display column, because the test tries every row in both modes.
        QTest::addColumn<QString>("tex");
        QTest::newRow("empty") << "";
        // Source blanks are not room in TeX math, so this counts as empty; explicit spacing such
        // as \quad is accepted, as roomWithoutInkTakesItsWidth checks.
        QTest::newRow("only spaces") << "  \n ";
        QTest::newRow("unknown command") << R"(x \foo y)";
        QTest::newRow("unknown environment") << R"(\begin{tikzcd} a & b \end{tikzcd})";
        QTest::newRow("environment never ended") << R"(\begin{matrix} a & b)";
        QTest::newRow("environment ended by another") << R"(\begin{pmatrix} a \end{bmatrix})";
        QTest::newRow("cell in a group") << R"({a & b})";
        QTest::newRow("middle outside left and right") << R"(a \middle| b)";
        QTest::newRow("unknown colour") << R"(\color{notacolour} x)";
        QTest::newRow("unclosed brace") << "{x + y";
        QTest::newRow("stray closing brace") << "x + y}";
        QTest::newRow("missing script") << "x^";
        QTest::newRow("double superscript") << "x^2^3";
        QTest::newRow("double subscript") << "x_1_2";
        // A prime is itself a superscript, so after ^2 it would be a second one on the same base.
        QTest::newRow("superscript after prime and power") << "x^2'";
        QTest::newRow("missing fraction argument") << R"(\frac{a})";
        QTest::newRow("left without right") << R"(\left( x)";
        QTest::newRow("right without left") << R"(x \right))";
        QTest::newRow("bad delimiter") << R"(\left\alpha x \right))";
        QTest::newRow("unclosed root index") << R"(\sqrt[3{x})";
        QTest::newRow("unclosed text") << R"(\text{abc)";
        QTest::newRow("unclosed math inside text") << R"(\text{a $b})";
        QTest::newRow("trailing backslash") << "x\\";
        QTest::newRow("dollar") << "a $ b";
        QTest::newRow("limits without operator") << R"(x\limits_0)";
        // The braces balance, so the nesting depth alone has to cause the refusal.
        QTest::newRow("runaway nesting") << QString(200, u'{') + "x" + QString(200, u'}');
    }
    void unsupportedOrMalformedInputGivesNothing() {
        QFETCH(QString, tex);
        QVERIFY(!renderMath(tex, false, bodyFont(), Qt::black).has_value());
        QVERIFY(!renderMath(tex, true, bodyFont(), Qt::black).has_value());
    }

    // Hostile input of any size: bounded time and memory, no crash, and the
    // caller is told to show the source.
    void hostileInputFallsBack_data() {
        QTest::addColumn<QString>("tex");
        QTest::newRow("braces 10,000 deep") << QString(10000, u'{') + "x" + QString(10000, u'}');
        // Each command takes the next one as its argument, so this nests 9300 deep without a
        // single brace. A limit that counted only braces would not see it; the accent, root and
        // fraction chains below probe the same thing through other commands.
        QTest::newRow("unbraced bold chain") << QString(R"(\bm)").repeated(9300) + "x";
        QTest::newRow("unbraced accent chain") << QString(R"(\hat)").repeated(9300) + "x";
        QTest::newRow("unbraced root chain") << QString(R"(\sqrt)").repeated(9300) + "x";
        QTest::newRow("unbraced fraction chain") << QString(R"(\frac)").repeated(9300) + "xy";
        QTest::newRow("script chain") << QString("x^").repeated(5000) + "x";
        // Every \left has its \right, so unlike the next row this one can be refused only for its
        // depth.
        QTest::newRow("nested left and right")
            << QString(R"(\left()").repeated(5000) + "x" + QString(R"(\right))").repeated(5000);
        QTest::newRow("left without right") << QString(R"(\left( x )").repeated(5000);
        // Opening and closing braces are equal in number, but the third brace already closes a
        // group that was never opened. Comparing totals would not be enough.
        QTest::newRow("unbalanced braces") << QString("{x}}{").repeated(20000);
        QTest::newRow("unknown commands") << QString(R"(\foo )").repeated(20000);
        QTest::newRow("colour switches") << QString(R"(\color{red} x )").repeated(10000);
        // Each root takes all that follows, and each \dfrac takes x as numerator and the next
        // \dfrac as denominator. That makes 400 + 260 = 660 levels of two different kinds, again
        // without braces.
        QTest::newRow("roots then display fractions")
            << QString(R"(\sqrt)").repeated(400) + QString(R"(\dfrac x)").repeated(260);
        // Well formed and without any nesting: 25,000 times four characters plus one. Only its
        // size can rule it out, and the same goes for the rows of the matrix below.
        QTest::newRow("100 KB formula") << QString("x + ").repeated(25000) + "x";
        QTest::newRow("matrix of 10,000 rows")
            << R"(\begin{pmatrix})" + QString(R"(a & b \\ )").repeated(10000) + R"(\end{pmatrix})";
        QTest::newRow("10,000 display lines") << QString(R"(x = y \\ )").repeated(10000);
    }
    // Both modes must refuse, since a caller may hand over the same source inline or as a display.
    void hostileInputFallsBack() {
        QFETCH(QString, tex);
        QVERIFY(!renderMath(tex, false, bodyFont(), Qt::black).has_value());
        QVERIFY(!renderMath(tex, true, bodyFont(), Qt::black).has_value());
    }

    // The budget counts every pixel of the image, padding included.
    void pixelBudgetIncludesPadding() {
        const QString tex = R"(\frac{a}{b} + x^2)";
        MathOptions options;
        options.devicePixelRatio = 2.0;
        // Rendered under the default budget first, to learn the exact pixel count that the limits
        // below are built from.
        const std::optional<MathImage> plain = renderMath(tex, false, bodyFont(), Qt::black, options);
        QVERIFY(plain);
        const qint64 pixels = qint64(plain->image.width()) * plain->image.height();
        // The budget is inclusive. An image of 80 by 60 pixels passes with 4800 and is refused
        // with 4799.
        options.pixelBudget = pixels;
        QVERIFY(renderMath(tex, false, bodyFont(), Qt::black, options));
        options.pixelBudget = pixels - 1;
        QVERIFY(!renderMath(tex, false, bodyFont(), Qt::black, options));

        // padding for the text's baseline grows the image: now over the same budget
        options.pixelBudget = pixels;
        // Asks for the baseline 12 logical pixels below the middle of the image. The formula
        // itself keeps its size, so the only way there is to add empty rows, and those must count
        // too.
        options.baselineBelowMiddle = 12.0;
        QVERIFY(!renderMath(tex, false, bodyFont(), Qt::black, options));
        // Raised well above what the formula needs, so that the padded image comes back and its
        // baseline can be measured: an image 40 high should have it at 32.
        options.pixelBudget = 8'000'000;
        const std::optional<MathImage> padded = renderMath(tex, false, bodyFont(), Qt::black, options);
        QVERIFY(padded);
        // the baseline lies where it was asked to be, a pixel either way for rounding
        QVERIFY(qAbs(padded->baseline - (padded->logicalSize.height() / 2 + 12.0)) <= 1.0);
    }

    void matrixCellsLineUp() {
        // equal cells: both rows have their ink in the same columns, both columns in the same rows
        const QImage m = render(R"(\begin{matrix} x & x \\ x & x \end{matrix})", true).image;
        // The cells hold only x because that letter is a single run in both directions, so the
        // number of runs equals the number of rows or columns.
        const std::vector<Run> rows = inkRuns(m, Qt::Vertical);
        const std::vector<Run> columns = inkRuns(m, Qt::Horizontal);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(columns.size(), size_t(2));
        for (const Run& row : rows) {
            // Scanning only this row's band shows where its own cells lie; the scan of the whole
            // image merges both rows and would hide a shift as a wider run.
            const std::vector<Run> inRow = inkRuns(m, Qt::Horizontal, row);
            QCOMPARE(inRow.size(), size_t(2));
            for (size_t c = 0; c < 2; ++c)
                QVERIFY(qAbs(inRow[c].first - columns[c].first) <= 1 && qAbs(inRow[c].second - columns[c].second) <= 1);
        }
        // cells of different widths are centred in their column
        const QImage wide = render(R"(\begin{matrix} x & x \\ xxxxx & x \end{matrix})", true).image;
        const std::vector<Run> wideRows = inkRuns(wide, Qt::Vertical);
        QCOMPARE(wideRows.size(), size_t(2));
        // The first run of the upper row is the lone x of the first column.
        const Run top = inkRuns(wide, Qt::Horizontal, wideRows[0]).front();
        const std::vector<Run> bottom = inkRuns(wide, Qt::Horizontal, wideRows[1]);
        QVERIFY(bottom.size() >= 2);
        // The letters of xxxxx may show as several runs or melt into one, so the cell's end is
        // found from the right. With six runs it is index 4, with two it is index 0.
        const int wideCellEnd = bottom[bottom.size() - 2].second; // the last run is the second column
        // Compares first + last, which is twice the centre, and so avoids halves. A difference of
        // 3 therefore means 1.5 device pixels between the centres.
        QVERIFY(qAbs((top.first + top.second) - (bottom.front().first + wideCellEnd)) <= 3);
        // aligned equations share the position of the mark: the right sides end together
        const QImage aligned = render(R"(\begin{aligned} a &= b \\ aaaa &= b \end{aligned})", true).image;
        const std::vector<Run> lines = inkRuns(aligned, Qt::Vertical);
        QCOMPARE(lines.size(), size_t(2));
        QVERIFY(qAbs(inkRuns(aligned, Qt::Horizontal, lines[0]).back().second -
                     inkRuns(aligned, Qt::Horizontal, lines[1]).back().second) <= 1);
        // The left sides are set against the mark, so the single a must start clearly further
        // right than aaaa.
        QVERIFY(inkRuns(aligned, Qt::Horizontal, lines[0]).front().first >
                inkRuns(aligned, Qt::Horizontal, lines[1]).front().first + 10);
    }

    void displaySumPutsLimitsAboveAndBelow() {
        // in display: three bands one above the other, the limits centred on the sign
        const QImage display = render(R"(\sum_{i=1}^{n})", true).image;
        const std::vector<Run> bands = inkRuns(display, Qt::Vertical);
        // From the top: n, the sign, then i=1. The dot of the i makes no fourth band, because the
        // digit beside it has ink in the gap below the dot.
        QCOMPARE(bands.size(), size_t(3));
        // Midpoint between the leftmost and rightmost ink of a band, gaps between letters
        // included.
        const auto centre = [&](const Run& band) {
            const std::vector<Run> runs = inkRuns(display, Qt::Horizontal, band);
            return (runs.front().first + runs.back().second) / 2.0;
        };
        QVERIFY(qAbs(centre(bands[0]) - centre(bands[1])) <= 3);
        QVERIFY(qAbs(centre(bands[2]) - centre(bands[1])) <= 3);
        // the display sign is the font's larger form
        const QImage inlineSign = render(R"(\sum)").image;
        const QImage displaySign = render(R"(\sum)", true).image;
        QVERIFY(displaySign.height() > inlineSign.height() * 1.3);
        // in text the limits go to the side: the ink is one band
        QCOMPARE(inkRuns(render(R"(\sum_{i=1}^{n})").image, Qt::Vertical).size(), size_t(1));
    }

    // Display operators and matrices stand as tall beside the letters as in
    // TeX, whose sizes readers know: measured in x-heights of ink.
    void proportionsFollowTeX_data() {
        // The limits are a range, not one value, and are multiples of the height of x, so they do
        // not depend on the font size.
        QTest::addColumn<QString>("tex");
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("most");
        QTest::newRow("display sum") << R"(\sum)" << 3.2 << 4.2;
        QTest::newRow("display integral") << R"(\int)" << 4.4 << 5.8;
        QTest::newRow("two-row matrix") << R"(\begin{pmatrix} x \\ x \end{pmatrix})" << 4.8 << 6.4;
        QTest::newRow("cases") << R"(\begin{cases} x \\ x \end{cases})" << 5.4 << 7.4;
    }
    void proportionsFollowTeX() {
        QFETCH(QString, tex);
        QFETCH(double, least);
        QFETCH(double, most);
        // Measures from the first inked row to the last, so gaps between matrix rows count while
        // the image's margins do not. The +1 is there because both ends are inclusive: rows 4 to
        // 35 at ratio 2 are 32 / 2 = 16 logical pixels.
        const auto inkHeight = [](const QString& formula) {
            const MathImage m = render(formula, true);
            const std::vector<Run> rows = inkRuns(m.image, Qt::Vertical);
            return (rows.back().second - rows.front().first + 1) / m.image.devicePixelRatio();
        };
        const double ratio = inkHeight(tex) / inkHeight(QStringLiteral("x"));
        QVERIFY2(ratio >= least && ratio <= most, qPrintable(QString::number(ratio)));
    }

    void layoutHasTheShapeOfTypesetMath() {
        const MathImage letter = render("a");
        const MathImage fraction = render(R"(\frac{a}{b})");
        QVERIFY(fraction.logicalSize.height() > letter.logicalSize.height() * 1.5);
        // a fraction straddles the baseline: the denominator hangs below it
        QVERIFY(depth(fraction) > depth(letter) + 3);

        const MathImage displayFraction = render(R"(\frac{a}{b})", true);
        // In a display the numerator and denominator keep the size of the text, while inline they
        // shrink to script size.
        QVERIFY(displayFraction.logicalSize.height() > fraction.logicalSize.height());

        const MathImage inlineSum = render(R"(\sum_{i=1}^{n} x_i)");
        const MathImage displaySum = render(R"(\sum_{i=1}^{n} x_i)", true);
        QVERIFY(displaySum.logicalSize.height() > inlineSum.logicalSize.height() * 1.3);
        // in display the limits sit above and below, so the formula gets narrower
        QVERIFY(displaySum.logicalSize.width() < inlineSum.logicalSize.width());

        const MathImage x = render("x");
        const MathImage xSub = render("x_i");
        const MathImage xSup = render("x^2");
        QVERIFY(xSub.logicalSize.width() > x.logicalSize.width() + 2);
        QVERIFY(depth(xSub) > depth(x) + 1);
        // A larger baseline value means more height above the line, which is where the superscript
        // has to go.
        QVERIFY(xSup.baseline > x.baseline + 2);
        // both scripts on one base stack instead of following each other
        const MathImage both = render("x_i^2");
        // The right side is the width if the scripts followed each other, with the shared x taken
        // off once. With x 10, x_i 14 and x^2 16 wide that is 20, while stacked scripts need only
        // about 16.
        QVERIFY(both.logicalSize.width() < xSub.logicalSize.width() + xSup.logicalSize.width() - x.logicalSize.width());

        // scripts are smaller than the base
        const MathImage bigSub = render("x_{xxxx}");
        const MathImage bigRow = render("xxxxx");
        // Both formulas hold five x's; in the first, four of them are subscripts and must come out
        // narrower.
        QVERIFY(bigSub.logicalSize.width() < bigRow.logicalSize.width() * 0.9);

        // the radical and scaled delimiters grow with their contents
        QVERIFY(render(R"(\sqrt{\frac{a}{b}})").logicalSize.height() > render(R"(\sqrt{a})").logicalSize.height());
        QVERIFY(render(R"(\left( \frac{a}{b} \right))").logicalSize.height() >
                render(R"(\left( a \right))").logicalSize.height());
    }

    // Room without ink is typeset as TeX sets it: a blank as wide as the same
    // room between two letters, not the source for want of anything to draw.
    void roomWithoutInkTakesItsWidth_data() {
        QTest::addColumn<QString>("tex");
        QTest::newRow("phantom") << R"(\phantom{x})";
        QTest::newRow("phantom of a fraction") << R"(\phantom{\frac{a+b}{2}})";
        QTest::newRow("quad") << R"(\quad)";
        QTest::newRow("qquad") << R"(\qquad)";
        // The negative \! takes back what \, added, so the row as a whole still has positive
        // width.
        QTest::newRow("every spacing command") << R"(\quad \qquad \, \; \!)";
        QTest::newRow("thin spaces") << R"(\,\,\,)";
    }
    void roomWithoutInkTakesItsWidth() {
        QFETCH(QString, tex);
        for (const bool display : {false, true}) {
            const MathImage blank = render(tex, display);
            // Subtracting the width of the two letters alone also cancels the margins, which both
            // images share, and leaves just the room the blank takes.
            const double between =
                render("x " + tex + " x", display).logicalSize.width() - render("xx", display).logicalSize.width();
            // Without this lower limit, a blank ignored in both places would agree with itself at
            // zero width and pass.
            QVERIFY2(between > 2, qPrintable(QString::number(between)));
            // each image is whole device pixels wide: half a logical pixel each way
            QVERIFY2(qAbs(blank.logicalSize.width() - between) <= 1.0,
                     qPrintable(QStringLiteral("%1 against %2").arg(blank.logicalSize.width()).arg(between)));
            QVERIFY(inkRuns(blank.image, Qt::Horizontal).empty());
        }
        // an inline blank sits on the text's baseline as any formula does
        MathOptions options;
        // A blank has no letters to align, yet it must obey the padding request, or it would shift
        // the line of text around it.
        options.baselineBelowMiddle = 4.0;
        const std::optional<MathImage> padded = renderMath(tex, false, bodyFont(), Qt::black, options);
        QVERIFY(padded);
        QVERIFY(qAbs(padded->baseline - (padded->logicalSize.height() / 2 + 4.0)) <= 1.0);
    }

    void spacingAddsUpAsInTeX() {
        // The unit for this test, taken from the renderer and not from the font. With a quad of 18
        // pixels the mixed row should come to 18 + 36 + 3 + 5 - 3 = 59, which is 3 + 5/18 quads.
        const double quad = render(R"(\quad)").logicalSize.width();
        QVERIFY(qAbs(render(R"(\qquad)").logicalSize.width() - 2 * quad) <= 1.0);
        // 1 + 2 quads, then 3, 5 and -3 eighteenths of one
        QVERIFY(qAbs(render(R"(\quad \qquad \, \; \!)").logicalSize.width() - (3 + 5.0 / 18) * quad) <= 1.0);
        // a negative space alone has no room to take; it still is no error
        const MathImage back = render(R"(\!)");
        // Half a logical pixel is one device pixel at ratio 2, so the width is held near zero
        // instead of going negative. render() has already shown that the input is not refused.
        QVERIFY(back.logicalSize.width() <= 0.5);
    }

    // A display equation of nothing but its number: the number at the right
    // edge of the column, as beside any other equation.
    void loneTagStandsAtTheColumnsEdge() {
        MathOptions options;
        // With this set, the number comes back as an image of its own in `tag`, and the main image
        // holds only the equation.
        options.tagApart = true;
        const std::optional<MathImage> lone = renderMath(R"(\tag{1})", true, bodyFont(), Qt::black, options);
        QVERIFY(lone && lone->tag);
        const std::optional<MathImage> beside = renderMath(R"(x = 1 \tag{1})", true, bodyFont(), Qt::black, options);
        QVERIFY(beside && beside->tag);
        // The number's image must not depend on the equation it belongs to.
        QCOMPARE(lone->tag->logicalSize, beside->tag->logicalSize);
        QVERIFY(lone->logicalSize.width() <= 1.0);
        QVERIFY(inkRuns(lone->image, Qt::Horizontal).empty());
        // without the number apart, "(1)" is the picture's ink
        const MathImage together = render(R"(\tag{1})", true);
        // The opening parenthesis, the digit and the closing parenthesis, with clear columns
        // between them.
        QCOMPARE(inkRuns(together.image, Qt::Horizontal).size(), size_t(3));
        // inline, a tag is an error in TeX: the source shows
        QVERIFY(!renderMath(R"(\tag{1})", false, bodyFont(), Qt::black));

        // laid out in a column 400 pixels wide, the number ends at its right edge
        QTextDocument document;
        // With no margin and a page as wide as the text, a pixel column of the page is also a
        // column of the document.
        document.setDocumentMargin(0);
        document.setTextWidth(400);
        QTextCursor cursor(&document);
        // The equation enters the text as one placeholder character, and the format returned by
        // insertResources ties it to its images in the document.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          TaggedEquation::insertResources(&document, QStringLiteral("eq"), *lone, 16));
        QImage page(400, 100, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and inkRuns reads alpha, so the page has to start
        // fully transparent.
        page.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the page is read.
            QPainter painter(&page);
            document.drawContents(&painter);
        }
        const std::vector<Run> columns = inkRuns(page, Qt::Horizontal);
        QCOMPARE(columns.size(), size_t(3));
        // The last column is 399, so the closing parenthesis must have ink at 397 or beyond. The
        // first run is then held to the tag's own width: for a tag 20 wide, no ink before column
        // 379.
        QVERIFY2(columns.back().second >= 400 - 3, qPrintable(QString::number(columns.back().second)));
        QVERIFY(columns.front().first >= 400 - lone->tag->logicalSize.width() - 1);
    }

    void sizeFollowsFontAndRatioNotLayout() {
        const MathImage small = render(R"(\frac{x^2}{y})", false, 12);
        const MathImage large = render(R"(\frac{x^2}{y})", false, 24);
        // The font doubles, but rounding and any fixed margins do not, so the factor asked for is
        // 1.6 and not 2.
        QVERIFY(large.logicalSize.width() > small.logicalSize.width() * 1.6);
        QVERIFY(large.logicalSize.height() > small.logicalSize.height() * 1.6);

        // a finer device pixel ratio sharpens the image without changing its logical size
        const MathImage one = render(R"(\frac{x^2}{y})", false, 16, 1.0);
        const MathImage three = render(R"(\frac{x^2}{y})", false, 16, 3.0);
        // At ratio 1 the image can only be a whole number of logical pixels wide, while at ratio 3
        // it goes in thirds, so the two may differ by rounding.
        QVERIFY(qAbs(one.logicalSize.width() - three.logicalSize.width()) <= 1.0);
        QVERIFY(qAbs(one.baseline - three.baseline) <= 1.0);
        QVERIFY(three.image.width() > one.image.width() * 2.5);
    }

    void drawsInTheRequestedColour() {
        const QColor red(200, 0, 0);
        // glyphs, a fraction bar and a drawn radical: every kind of mark
        const MathImage m = render(R"(\sqrt{\frac{x}{y}})", true, 16, 2.0, red);
        // Converted out of premultiplied form so that the channels can be compared with the
        // requested colour directly.
        const QImage image = m.image.convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Antialiased edges are skipped: at low alpha, rounding distorts the recovered
                // colour too much to compare.
                if (c.alpha() < 250)
                    continue;
                ++opaque;
                // un-premultiplying edge pixels may round by a step
                QVERIFY(qAbs(c.red() - red.red()) <= 3 && c.green() <= 3 && c.blue() <= 3);
            }
        }
        // Keeps the colour check from passing on an image in which no pixel was solid enough to be
        // looked at.
        QVERIFY(opaque > 50);
        // the margin stays clear so neighbouring text is never painted over
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, 0).alpha(), 0);
    }
};

QTEST_MAIN(MathRendererTest)
#include "math_renderer_test.moc"
