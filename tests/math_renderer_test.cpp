// Typesetting of TeX math into images: what is accepted, and that the layout
// has the shape typeset math should have.
#include "math_renderer.h"

#include <QTest>

namespace {

// Sizes the font in pixels rather than points, so the layout does not depend on the logical DPI of
// the screen or platform plugin running the test.
QFont bodyFont(int pixels = 16) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    return font;
}

// Shortcut for input that must render. QVERIFY returns from its function without a value, so it
// cannot be used here. A missing image ends the whole run through qFatal, which also keeps the
// dereference below from being reached with an empty optional.
MathImage render(const QString& tex, bool display = false, int pixels = 16, qreal dpr = 2.0,
                 const QColor& color = Qt::black) {
    const std::optional<MathImage> image = renderMath(tex, display, bodyFont(pixels), color, dpr);
    if (!image)
        qFatal("no image for %s", qPrintable(tex));
    return *image;
}

// The baseline is measured from the top edge, so the rest of the height lies below it: a height of
// 20 with a baseline at 14 gives a depth of 6.
double depth(const MathImage& m) { return m.logicalSize.height() - m.baseline; }

} // namespace

class MathRendererTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs supportedInputRenders once per row, pairing the two by the _data suffix. The
    // values streamed into a row must match the columns in order and type. Raw strings keep the
    // TeX backslashes as written.
    void supportedInputRenders_data() {
        QTest::addColumn<QString>("tex");
        QTest::addColumn<bool>("display");
        QTest::newRow("letters and operators") << "a + b - c = d < e" << false;
        QTest::newRow("greek") << R"(\alpha\beta\Gamma\Omega\varepsilon\varphi)" << false;
        QTest::newRow("symbols") << R"(\infty \pm \times \le \neq \approx \in \notin \subseteq \forall \partial \nabla \ldots \cdots)" << false;
        QTest::newRow("scripts on one base") << "x_i^2 + x^{n+1}_{j,k}" << false;
        // Primes followed by a power are accepted here, while the opposite order, x^2', is among
        // the rejected rows below.
        QTest::newRow("primes") << "f'(x) + f''^2_1" << false;
        QTest::newRow("fractions") << R"(\frac{a}{b} + \dfrac12 + \tfrac{x}{y})" << false;
        QTest::newRow("roots") << R"(\sqrt{x} + \sqrt[3]{x+y})" << false;
        QTest::newRow("display sum") << R"(\sum_{i=1}^{n} i = \frac{n(n+1)}{2})" << true;
        QTest::newRow("integrals") << R"(\int_0^\infty e^{-x^2}\,dx + \oint_C F \cdot dr)" << true;
        QTest::newRow("limit") << R"(\lim_{x \to 0} \frac{\sin x}{x})" << true;
        QTest::newRow("fonts") << R"(\mathbf{v} \in \mathbb{R}^n, \mathrm{d}x, \mathbb{NZQC})" << false;
        QTest::newRow("text") << R"(x = 1 \text{ if } y > 0)" << false;
        QTest::newRow("scaled delimiters") << R"(\left( \frac{a}{b} \right)^2 \left\{ x \right. \left| y \right|)" << false;
        QTest::newRow("spacing") << R"(a\,b\;c\quad d\qquad e\!f)" << false;
        QTest::newRow("functions") << R"(\sin x + \cos y + \log_2 n + \exp(x) + \ln 2)" << false;
        QTest::newRow("accents") << R"(\hat{x} + \vec{v} + \overline{AB} + \bar y)" << false;
        QTest::newRow("binomial") << R"(\binom{n}{k})" << true;
        // The Greek letter and the relation are typed as characters instead of commands. Qt Test
        // decodes the literal as UTF-8, so this file has to stay in that encoding.
        QTest::newRow("unicode input") << "α ≤ β" << false;
    }
    void supportedInputRenders() {
        QFETCH(QString, tex);
        QFETCH(bool, display);
        // Calls renderMath directly instead of going through render, so an input without an image
        // fails only its own row and the remaining rows still run.
        const std::optional<MathImage> m = renderMath(tex, display, bodyFont(), Qt::black, 2.0);
        QVERIFY(m.has_value());
        QVERIFY(!m->image.isNull());
        QCOMPARE(m->image.devicePixelRatio(), 2.0);
        QVERIFY(m->logicalSize.width() > 5 && m->logicalSize.height() > 5);
        // A baseline equal to the height is allowed: it describes a formula with nothing below the
        // baseline.
        QVERIFY(m->baseline > 0 && m->baseline <= m->logicalSize.height());
        // the image holds exactly the logical size at the requested ratio
        QCOMPARE(m->image.width(), qRound(m->logicalSize.width() * 2.0));
        // Rounding absorbs fractional logical sizes: a height of 20.5 at ratio 2 must give exactly
        // 41 device pixels.
        QCOMPARE(m->image.height(), qRound(m->logicalSize.height() * 2.0));
    }

    void unsupportedOrMalformedInputGivesNothing_data() {
        QTest::addColumn<QString>("tex");
        QTest::newRow("empty") << "";
        QTest::newRow("only spaces") << "  \n ";
        QTest::newRow("unknown command") << R"(x \foo y)";
        QTest::newRow("environment") << R"(\begin{matrix} a & b \end{matrix})";
        QTest::newRow("alignment") << "a & b";
        QTest::newRow("line break") << R"(a \\ b)";
        QTest::newRow("unclosed brace") << "{x + y";
        QTest::newRow("stray closing brace") << "x + y}";
        QTest::newRow("missing script") << "x^";
        QTest::newRow("double superscript") << "x^2^3";
        QTest::newRow("double subscript") << "x_1_2";
        // A prime counts as a superscript, so after ^2 it would be a second one on the same base.
        QTest::newRow("superscript after prime and power") << "x^2'";
        QTest::newRow("missing fraction argument") << R"(\frac{a})";
        QTest::newRow("left without right") << R"(\left( x)";
        QTest::newRow("right without left") << R"(x \right))";
        // \alpha is a valid command on its own, and the \right is present; the row fails only
        // because a letter cannot serve as a delimiter.
        QTest::newRow("bad delimiter") << R"(\left\alpha x \right))";
        QTest::newRow("unclosed root index") << R"(\sqrt[3{x})";
        QTest::newRow("unclosed text") << R"(\text{abc)";
        QTest::newRow("math inside text") << R"(\text{a $b$})";
        QTest::newRow("trailing backslash") << "x\\";
        QTest::newRow("dollar") << "a $ b";
        QTest::newRow("limits without operator") << R"(x\limits_0)";
        // The 200 braces on each side balance, so this row can only be turned down for its depth,
        // not for its syntax.
        QTest::newRow("runaway nesting") << QString(200, u'{') + "x" + QString(200, u'}');
    }
    void unsupportedOrMalformedInputGivesNothing() {
        QFETCH(QString, tex);
        // Both modes are tried because a formula rejected inline must not slip through in display
        // mode.
        QVERIFY(!renderMath(tex, false, bodyFont(), Qt::black).has_value());
        QVERIFY(!renderMath(tex, true, bodyFont(), Qt::black).has_value());
    }

    // The checks compare renderings with each other by ratios and small offsets instead of fixed
    // sizes, so they tolerate modest differences in font metrics.
    void layoutHasTheShapeOfTypesetMath() {
        const MathImage letter = render("a");
        const MathImage fraction = render(R"(\frac{a}{b})");
        QVERIFY(fraction.logicalSize.height() > letter.logicalSize.height() * 1.5);
        // a fraction straddles the baseline: the denominator hangs below it
        QVERIFY(depth(fraction) > depth(letter) + 3);

        const MathImage displayFraction = render(R"(\frac{a}{b})", true);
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
        // A raised script adds height above the base, which moves the baseline further from the
        // top and makes its value larger.
        QVERIFY(xSup.baseline > x.baseline + 2);
        // both scripts on one base stack instead of following each other
        const MathImage both = render("x_i^2");
        // The right side is the width the formula would have with its scripts side by side. With x
        // at 12, x_i at 16 and x^2 at 18 that is 22, while stacked scripts need only about 18.
        QVERIFY(both.logicalSize.width() < xSub.logicalSize.width() + xSup.logicalSize.width() - x.logicalSize.width());

        // scripts are smaller than the base
        const MathImage bigSub = render("x_{xxxx}");
        // Both formulas have five letters. Margins aside, four scripts at scale r take 1 + 4r
        // letter widths against 5, so the 0.9 limit demands r below 0.875.
        const MathImage bigRow = render("xxxxx");
        QVERIFY(bigSub.logicalSize.width() < bigRow.logicalSize.width() * 0.9);

        // the radical and scaled delimiters grow with their contents
        QVERIFY(render(R"(\sqrt{\frac{a}{b}})").logicalSize.height() > render(R"(\sqrt{a})").logicalSize.height());
        QVERIFY(render(R"(\left( \frac{a}{b} \right))").logicalSize.height() >
                render(R"(\left( a \right))").logicalSize.height());
    }

    void sizeFollowsFontAndRatioNotLayout() {
        const MathImage small = render(R"(\frac{x^2}{y})", false, 12);
        const MathImage large = render(R"(\frac{x^2}{y})", false, 24);
        // The font size doubles, and asking for only 1.6 times leaves room for rounding and for
        // parts that do not scale with the font.
        QVERIFY(large.logicalSize.width() > small.logicalSize.width() * 1.6);
        QVERIFY(large.logicalSize.height() > small.logicalSize.height() * 1.6);

        // a finer device pixel ratio sharpens the image without changing its logical size
        const MathImage one = render(R"(\frac{x^2}{y})", false, 16, 1.0);
        const MathImage three = render(R"(\frac{x^2}{y})", false, 16, 3.0);
        // One logical pixel of slack is needed because sizes may be rounded to whole device
        // pixels, and at ratio 1 such a pixel is a full logical one.
        QVERIFY(qAbs(one.logicalSize.width() - three.logicalSize.width()) <= 1.0);
        QVERIFY(qAbs(one.baseline - three.baseline) <= 1.0);
        QVERIFY(three.image.width() > one.image.width() * 2.5);
    }

    void drawsInTheRequestedColour() {
        // Green and blue are zero, so any other ink colour, including grey or white, shows up in
        // those channels.
        const QColor red(200, 0, 0);
        // glyphs, a fraction bar and a drawn radical: every kind of mark
        const MathImage m = render(R"(\sqrt{\frac{x}{y}})", true, 16, 2.0, red);
        // In this format the channels hold the plain colour instead of one already multiplied by
        // alpha, so they can be compared with the requested colour.
        const QImage image = m.image.convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Antialiased edges and empty background are skipped; only nearly solid pixels
                // have a dependable colour.
                if (c.alpha() < 250)
                    continue;
                ++opaque;
                // un-premultiplying edge pixels may round by a step
                QVERIFY(qAbs(c.red() - red.red()) <= 3 && c.green() <= 3 && c.blue() <= 3);
            }
        }
        // Without this count a blank image would pass, since the loop above would have skipped
        // every pixel.
        QVERIFY(opaque > 50);
        // the margin stays clear so neighbouring text is never painted over
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, 0).alpha(), 0);
    }
};

// QTEST_MAIN sets up a GUI application object, which fonts need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MathRendererTest)
#include "math_renderer_test.moc"
