// The light and dark themes generated from the blue seed: the named colours
// come from one scheme, every text stays readable on what it is drawn on,
// and the whole screen renders in both.
#include "color_scheme.h"
#include "desktop_color_scheme.h"
#include "link_styling.h"
#include "markdown_document_builder.h"
#include "quorlin_theme.h"
#include "screen_fixture.h"
#include "status_bar_widget.h"
#include "tab_bar_widget.h"

#include <QApplication>
#include <QDBusVariant>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

// Checks colours by measuring them instead of comparing them with fixed values: lightness, hue,
// chroma and contrast ratio are read back from what ColorScheme, the palette, DocumentStyle and
// getLinkColor produce. A second group feeds DesktopColorScheme a stored preference and simulated
// portal signals, then checks the resulting mode and how often it announced a change. The last
// test applies a palette to the whole application and reads pixels from a grabbed screen. Almost
// all tests are table-driven, with the theme or the setting as columns.
class ThemeTest : public QObject {
    Q_OBJECT

    static QColor over(const QColor& top, qreal alpha, const QColor& bottom) {
        return QColor::fromRgbF(float(bottom.redF() + (top.redF() - bottom.redF()) * alpha),
                                float(bottom.greenF() + (top.greenF() - bottom.greenF()) * alpha),
                                float(bottom.blueF() + (top.blueF() - bottom.blueF()) * alpha));
    }

private slots:
    // Runs once after the last test. The rendering test changes the palette of the whole
    // application, and a default QPalette undoes that.
    void cleanupTestCase() { QApplication::setPalette(QPalette()); }

    // Roles take fixed tones of palettes that share the seed's hue.
    void schemeFollowsTheSeed_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void schemeFollowsTheSeed() {
        QFETCH(bool, dark);
        const QColor seed = QColor::fromRgba(ColorScheme::seed);
        const ColorScheme s = ColorScheme::fromSeed(seed, dark);
        // Compares plain distances and does not wrap at 360, which suits the hues used here
        // because blue and green lie far from that seam.
        auto near = [](qreal a, qreal b, qreal by) { return std::abs(a - b) <= by; };
        // Lightness runs from 0 for black to 100 for white. The primary colour is light in the
        // dark theme and dark in the light one; half a step of tolerance absorbs the rounding of
        // colour channels.
        QVERIFY(near(ColorScheme::lightnessOf(s.primary), dark ? 80 : 40, 0.5));
        QVERIFY(near(ColorScheme::lightnessOf(s.surface), dark ? 10 : 99, 0.5));
        QVERIFY(near(ColorScheme::lightnessOf(s.onSurfaceVariant), dark ? 80 : 30, 0.5));
        QVERIFY(near(ColorScheme::lightnessOf(s.outline), dark ? 60 : 50, 0.5));
        // The allowed 3 degrees cover the drift from converting a tone back to a displayable
        // colour.
        QVERIFY(near(ColorScheme::hueOf(s.primary), ColorScheme::hueOf(seed), 3));
        // The primary colour must be clearly coloured, while the surface, checked next, must stay
        // close to grey.
        QVERIFY(ColorScheme::chromaOf(s.primary) > 30);
        QVERIFY(ColorScheme::chromaOf(s.surface) < 5);
        // Another seed gives another primary: nothing is fixed by hand.
        const ColorScheme green = ColorScheme::fromSeed(QColor(0x4C, 0xAF, 0x50), dark);
        // Negated on purpose: the two primaries must lie more than 60 degrees apart, which a
        // hard-coded blue would fail.
        QVERIFY(!near(ColorScheme::hueOf(green.primary), ColorScheme::hueOf(s.primary), 60));
    }

    // In high contrast, texts read as WCAG's enhanced level asks (7:1) and
    // what is drawn to be seen (focus rings, the hovered address) as text.
    void textIsReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("high");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light, high contrast") << false << true;
        QTest::newRow("dark, high contrast") << true << true;
    }
    void textIsReadable() {
        QFETCH(bool, dark);
        QFETCH(bool, high);
        const QPalette p =
            QuorlinTheme::palette(ColorScheme::fromSeed(QColor::fromRgba(ColorScheme::seed), dark, high));
        // Base is what documents are drawn on, Window is what surrounds them; a text colour used
        // on both is measured against both.
        const QColor base = p.color(QPalette::Base), window = p.color(QPalette::Window);
        // Returns an empty string when the pair passes and a readable message when it fails, so
        // that the results can be collected in a list.
        auto atLeast = [high](const QColor& fg, const QColor& bg, qreal ratio, qreal highRatio = 0) {
            // The second limit can only raise the first. In high contrast, 4.5 with 7 becomes 7,
            // while a pair given only 7 keeps it because the default is 0.
            ratio = high ? std::max(ratio, highRatio) : ratio;
            const qreal measured = ColorScheme::contrastRatio(fg, bg);
            return measured >= ratio ? QString() : QString("%1 on %2: %3").arg(fg.name(), bg.name()).arg(measured);
        };
        const DocumentStyle doc = DocumentStyle::fromPalette(p, 2.0, high);
        // All the pairs are measured before anything is verified, so one run names each pair that
        // fails. The pattern "." at the end needs at least one character and so drops the empty
        // strings of the pairs that passed.
        const QStringList failures =
            QStringList{
                atLeast(p.color(QPalette::Text), base, 7),                   // documents, active tab titles
                atLeast(p.color(QPalette::PlaceholderText), base, 4.5, 7),   // "No tabs open", "No tab selected"
                atLeast(p.color(QPalette::PlaceholderText), window, 4.5, 7), // status bar, inactive tab titles
                atLeast(p.color(QPalette::Highlight), window, 3, 4.5),       // hovered link in the status bar
                atLeast(p.color(QPalette::Highlight), base, 3, 4.5),         // focus ring around a document
                atLeast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), 4.5), // selection
                atLeast(p.color(QPalette::WindowText), window, 7),                              // dialogs
                atLeast(p.color(QPalette::Disabled, QPalette::ButtonText), window, 1.5, 3),     // disabled, yet visible
                atLeast(doc.text, doc.codeBackground, 7),                                       // code
                atLeast(doc.mutedText, base, 4.5, 7),                                           // quotes
                atLeast(doc.text, doc.inlineCodeBackground, 7),                                 // inline code
                atLeast(doc.mathColor, base, 4.5),                                              // math
            }
                .filter(QRegularExpression("."));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    }

    // The link colours are fixed whatever the theme; on the dark surface the
    // resting ones read as body text should (4.5:1), the hovered ones, always
    // underlined, at least as large text should (3:1).
    void linkColoursOnTheDarkSurface_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qreal>("minimum");
        QTest::newRow("markdown") << int(LinkType::markdown) << false << true << 4.5;
        QTest::newRow("markdown hovered") << int(LinkType::markdown) << true << true << 3.0;
        QTest::newRow("external") << int(LinkType::external) << false << true << 4.5;
        QTest::newRow("external hovered") << int(LinkType::external) << true << true << 3.0;
        QTest::newRow("anchor") << int(LinkType::anchor) << false << true << 4.5;
        QTest::newRow("anchor hovered") << int(LinkType::anchor) << true << true << 3.0;
        // Only the anchor rows vary valid: an anchor whose target does not exist has a colour of
        // its own to check, with the same limits.
        QTest::newRow("anchor leading nowhere") << int(LinkType::anchor) << false << false << 4.5;
        QTest::newRow("anchor leading nowhere, hovered") << int(LinkType::anchor) << true << false << 3.0;
    }
    void linkColoursOnTheDarkSurface() {
        QFETCH(int, type);
        QFETCH(bool, hovered);
        QFETCH(bool, valid);
        QFETCH(qreal, minimum);
        // Taken from the scheme directly, so this test does not depend on the palette the
        // application has at the moment.
        const QColor surface = ColorScheme::darkScheme().surface;
        const QColor link = QColor::fromRgba(getLinkColor(LinkType(type), hovered, valid));
        const qreal ratio = ColorScheme::contrastRatio(link, surface);
        // Logged on success too, so the output shows how close a colour is to its limit.
        qInfo("%s on %s: %.2f:1", qPrintable(link.name()), qPrintable(surface.name()), ratio);
        QVERIFY2(ratio >= minimum, qPrintable(QString::number(ratio)));
    }

    // Asked for more contrast, every link colour reads as text (4.5:1) on
    // the light and the dark page alike, in its own hue; colours that already
    // do stay as they are, and without the request nothing changes.
    void linkColoursInHighContrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("valid");
        // Two themes, two hover states and four kinds of link give 16 rows.
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            for (const bool hovered : {false, true}) {
                const char* state = hovered ? ", hovered" : "";
                // addRow formats its name like printf, giving names such as "dark: anchor leading
                // nowhere, hovered".
                QTest::addRow("%s: markdown%s", theme, state) << dark << int(LinkType::markdown) << hovered << true;
                QTest::addRow("%s: external%s", theme, state) << dark << int(LinkType::external) << hovered << true;
                QTest::addRow("%s: anchor%s", theme, state) << dark << int(LinkType::anchor) << hovered << true;
                QTest::addRow("%s: anchor leading nowhere%s", theme, state)
                    << dark << int(LinkType::anchor) << hovered << false;
            }
        }
    }
    void linkColoursInHighContrast() {
        QFETCH(bool, dark);
        QFETCH(int, type);
        QFETCH(bool, hovered);
        QFETCH(bool, valid);
        // The page comes from the high contrast scheme, since that is the surface the raised
        // colours have to stand out from.
        const QColor page = ColorScheme::fromSeed(QColor::fromRgba(ColorScheme::seed), dark, true).surface;
        const QColor normal = QColor::fromRgba(getLinkColor(LinkType(type), hovered, valid));
        // The last argument carries the request for more contrast and the background to measure
        // against; the light and the dark page can therefore lead to different results for one
        // link colour.
        const QColor raised = QColor::fromRgba(getLinkColor(LinkType(type), hovered, valid, {true, page.rgba()}));
        qInfo("%s -> %s on %s: %.2f:1", qPrintable(normal.name()), qPrintable(raised.name()), qPrintable(page.name()),
              ColorScheme::contrastRatio(raised, page));
        QVERIFY(ColorScheme::contrastRatio(raised, page) >= LinkContrast::raisedRatio);
        // The margin of 0.05 leaves out colours that sit right at the limit, where rounding could
        // decide. With a limit of 4.5, a colour at 4.52 is not held to this, but one at 4.6 must
        // come back unchanged.
        if (ColorScheme::contrastRatio(normal, page) >= LinkContrast::raisedRatio + 0.05)
            QCOMPARE(raised, normal);
        // Grey stays grey; a colour keeps its hue, and some of its colour.
        if (ColorScheme::chromaOf(normal) > 10) {
            // Hue is an angle, so the shorter way round counts: 358 and 2 differ by 356 when
            // subtracted, but min(356, 4) gives a turn of 4, which passes.
            const qreal turn = std::abs(ColorScheme::hueOf(raised) - ColorScheme::hueOf(normal));
            QVERIFY2(std::min(turn, 360 - turn) < 6, qPrintable(QString::number(turn)));
            // Moving a colour towards black or white can wash it out even when the hue holds, so
            // some chroma has to remain.
            QVERIFY(ColorScheme::chromaOf(raised) > 20);
        } else {
            // The hue of a near-grey means nothing, so only its lack of colour is checked.
            QVERIFY(ColorScheme::chromaOf(raised) < 10);
        }
        // With the request switched off, the page colour passed along must have no influence.
        QCOMPARE(getLinkColor(LinkType(type), hovered, valid, {false, page.rgba()}), normal.rgba());
    }

    // Light or dark: a preference forces it, else the portal's value, else
    // the platform palette; the portal's change signal switches it live.
    void followsTheDesktop_data() {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<int>("portal"); // -1: no answer
        QTest::addColumn<bool>("dark");
        // With -1 no signal is sent at all, so the platform palette decides.
        QTest::newRow("no portal, light palette") << "" << false << -1 << false;
        QTest::newRow("no portal, dark palette") << "" << true << -1 << true;
        QTest::newRow("portal prefers dark") << "" << false << 1 << true;
        QTest::newRow("portal prefers light") << "" << true << 2 << false;
        // The portal's 0 means no preference, 1 dark and 2 light. A 0 leaves the decision to the
        // platform palette, which is dark here.
        QTest::newRow("portal has no preference") << "" << true << 0 << true;
        QTest::newRow("forced dark") << "dark" << false << 2 << true;
        QTest::newRow("forced light") << "light" << true << 1 << false;
        // A word other than "dark" or "light" counts as no preference, so the portal's 1 still
        // wins.
        QTest::newRow("unknown preference follows") << "purple" << false << 1 << true;
    }
    void followsTheDesktop() {
        QFETCH(QString, preference);
        QFETCH(bool, platformDark);
        QFETCH(int, portal);
        QFETCH(bool, dark);
        QTemporaryDir dir;
        // A settings file in a temporary directory keeps the user's own configuration out of the
        // test. The directory is declared first and so destroyed last, after the settings object
        // that uses it.
        auto settings = Preferences::openFile(dir.filePath("Quorlin.conf"));
        // Left unwritten for the empty rows, which therefore test a missing key rather than an
        // empty value.
        if (!preference.isEmpty())
            settings->setValue(DesktopColorScheme::preferenceKey, preference);
        DesktopColorScheme scheme(DesktopColorScheme::preferenceFrom(settings.get()), platformDark);
        // Attached after construction, so only changes that follow the initial choice are counted.
        QSignalSpy changed(&scheme, &DesktopColorScheme::changed);
        if (portal >= 0) {
            // Calls the slot by name, as the portal's signal would, without needing a session bus.
            // The QVERIFY fails if the slot's name or argument types no longer match. Object and
            // caller share a thread, so the slot has run when the call returns.
            QVERIFY(QMetaObject::invokeMethod(&scheme, "onSettingChanged", Q_ARG(QString, "org.freedesktop.appearance"),
                                              Q_ARG(QString, "color-scheme"),
                                              Q_ARG(QDBusVariant, QDBusVariant(QVariant(uint(portal))))));
        }
        QCOMPARE(scheme.isDark(), dark);
        const bool forced = preference == "dark" || preference == "light";
        // The mode before the portal spoke: the forced one if there is one, otherwise that of the
        // platform palette.
        const bool before = forced ? preference == "dark" : platformDark;
        // The signal must mark a real change only. "portal prefers dark" goes from light to dark
        // and counts 1; "forced dark" ignores the portal's 2, stays dark and counts 0.
        QCOMPARE(changed.size(), dark != before ? 1 : 0);
        // The answer to Read comes wrapped once more.
        QCOMPARE(DesktopColorScheme::darkFromPortalValue(
                     QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))))),
                 std::optional<bool>(true));
        // The portal sends a number, so a string gives no answer at all, even one that spells a
        // valid preference.
        QCOMPARE(DesktopColorScheme::darkFromPortalValue(QVariant("dark")), std::optional<bool>());
    }

    // Contrast: a preference forces high or normal, else the portal asks
    // for more (1) or has no preference (0), live.
    void contrastFollowsTheDesktop_data() {
        QTest::addColumn<QString>("preference");
        // A list rather than one value, so that a row can switch contrast on and off again within
        // one object's life.
        QTest::addColumn<QList<int>>("portal"); // values the portal sends, in turn
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("changes");
        QTest::newRow("no portal") << "" << QList<int>{} << false << 0;
        QTest::newRow("portal asks for more") << "" << QList<int>{1} << true << 1;
        QTest::newRow("and then no longer") << "" << QList<int>{1, 0} << false << 2;
        // The 1 turns high contrast on and the unknown 7 turns it off, which makes two changes.
        QTest::newRow("unknown value is normal") << "" << QList<int>{1, 7} << false << 2;
        // The scheme is high from the start and ignores the portal's 0, so nothing is announced.
        QTest::newRow("forced high") << "high" << QList<int>{0} << true << 0;
        QTest::newRow("forced normal") << "normal" << QList<int>{1} << false << 0;
        QTest::newRow("unknown preference follows") << "more" << QList<int>{1} << true << 1;
    }
    void contrastFollowsTheDesktop() {
        QFETCH(QString, preference);
        QFETCH(QList<int>, portal);
        QFETCH(bool, high);
        QFETCH(int, changes);
        QTemporaryDir dir;
        auto settings = Preferences::openFile(dir.filePath("Quorlin.conf"));
        if (!preference.isEmpty())
            settings->setValue(DesktopColorScheme::contrastKey, preference);
        // The platform is given as light and no portal colour scheme is sent, so the dark flag has
        // no reason to move during this test.
        DesktopColorScheme scheme(DesktopColorScheme::preferenceFrom(settings.get()), false,
                                  DesktopColorScheme::contrastPreferenceFrom(settings.get()));
        QSignalSpy changed(&scheme, &DesktopColorScheme::contrastChanged);
        QSignalSpy schemeChanged(&scheme, &DesktopColorScheme::changed);
        for (const int value : portal) {
            QVERIFY(QMetaObject::invokeMethod(&scheme, "onSettingChanged", Q_ARG(QString, "org.freedesktop.appearance"),
                                              Q_ARG(QString, "contrast"),
                                              Q_ARG(QDBusVariant, QDBusVariant(QVariant(uint(value))))));
        }
        QCOMPARE(scheme.isHighContrast(), high);
        QCOMPARE(changed.size(), changes);
        // Contrast and colour scheme arrive through the same slot and are told apart by the key,
        // so a contrast value must not trigger the light or dark signal.
        QCOMPARE(schemeChanged.size(), 0);
        QVERIFY(!scheme.isDark());
    }

    // The screen drawn in each theme: surfaces and texts take the theme's colours.
    void screenRendersInBothThemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenRendersInBothThemes() {
        QFETCH(bool, dark);
        // Applied before the screen exists, so that its widgets are created under the palette
        // being tested.
        QuorlinTheme::apply(dark);
        const QPalette p = QApplication::palette();
        ScreenFixture fixture;
        auto screen = fixture.open();
        // Waits until the window has been laid out and shown; before that, the positions computed
        // below could be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        BrowserColumn* right = screen->column(false);
        // The label is asked which role it draws its text with, because it need not be the default
        // one.
        QCOMPARE(right->noTabLabel()->palette().color(right->noTabLabel()->foregroundRole()),
                 p.color(QPalette::PlaceholderText));
        const QImage image = screen->grab().toImage();
        // The image covers the whole screen, so a point inside the column has to be translated
        // into screen coordinates. A new fixture has no tab on the right, so the empty column's
        // background is expected there.
        const QPoint middleOfRight = right->mapTo(screen.get(), right->rect().center());
        // rgb() reduces both colours to opaque 8-bit values, so finer precision in the palette's
        // colour cannot cause a mismatch with the image.
        QCOMPARE(image.pixelColor(middleOfRight).rgb(), p.color(QPalette::Base).rgb());
        StatusBarWidget* status = right->statusBar();
        // Three pixels from the right edge at half height, to land on the bar's background instead
        // of on its text.
        const QPoint inStatus = status->mapTo(screen.get(), QPoint(status->width() - 3, status->height() / 2));
        QCOMPARE(image.pixelColor(inStatus).rgb(), p.color(QPalette::Window).rgb());
    }
};

// The generated main() creates the application object that the palette calls and widgets above
// rely on.
QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
