// The window's saved geometry: first run, centring, and the last normal frame
// kept while maximised.
#include "quorlin_app.h"
#include "screen_fixture.h"

#include <QScreen>

namespace {

void put(const ScreenFixture& f, const QVariantMap& values) {
    QSettings settings(f.settingsPath(), Preferences::format());
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
}

QVariant stored(const ScreenFixture& f, const char* key) {
    QSettings settings(f.settingsPath(), Preferences::format());
    return settings.value(key);
}

QPoint centredTopLeft(const QSize& size) {
    QRect frame(QPoint(), size);
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return frame.topLeft();
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void firstRunIsCentredThenMaximised() {
        ScreenFixture f;
        QuorlinApp window(f.services());
        QCOMPARE(window.windowTitle(), QString("Quorlin"));
        window.showFromSavedGeometry();
        QTRY_VERIFY(window.isMaximized());
        QCOMPARE(window.normalGeometry().size(), QSize(1200, 800));
        // normalGeometry is the inside of the frame: allow for the frame's border.
        QVERIFY((window.normalGeometry().topLeft() - centredTopLeft(QSize(1200, 800))).manhattanLength() <= 8);
        window.close();
        QCOMPARE(stored(f, "window_maximized").toBool(), true);
        QVERIFY(!stored(f, "window_left").isValid()); // never left maximised: no normal frame to keep
    }

    void aMissingPositionCentres() {
        ScreenFixture f;
        put(f, {{"window_left", 40.0}, {"window_width", 700.0}, {"window_height", 500.0}, {"window_maximized", false}});
        QuorlinApp window(f.services());
        window.showFromSavedGeometry();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.size(), QSize(700, 500));
        QCOMPARE(window.pos(), centredTopLeft(QSize(700, 500)));
    }

    void maximisedCloseKeepsTheLastNormalFrame() {
        ScreenFixture f;
        put(f, {{"window_left", 30.0},
                {"window_top", 20.0},
                {"window_width", 640.0},
                {"window_height", 480.0},
                {"window_maximized", false}});
        {
            QuorlinApp window(f.services());
            window.showFromSavedGeometry();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.size(), QSize(640, 480));
            QCOMPARE(window.pos(), QPoint(30, 20));
            window.resize(660, 490);
            QTRY_COMPARE(stored(f, "window_width").toDouble(), 660.0); // written once the resize settles
            window.showMaximized();
            QTRY_COMPARE(stored(f, "window_maximized").toBool(), true);
            window.close();
        }
        QCOMPARE(stored(f, "window_maximized").toBool(), true);
        QCOMPARE(stored(f, "window_width").toDouble(), 660.0);
        QCOMPARE(stored(f, "window_height").toDouble(), 490.0);
        QCOMPARE(stored(f, "window_left").toDouble(), 30.0);
        QCOMPARE(stored(f, "window_top").toDouble(), 20.0);

        QuorlinApp window(f.services());
        window.showFromSavedGeometry();
        QTRY_VERIFY(window.isMaximized());
        QCOMPARE(window.normalGeometry().size(), QSize(660, 490));
        // The window system reports the maximised state later than the window
        // takes it; arriving after the un-maximising below, that report would
        // store the flag as set again for a moment.
        QTest::qWait(200);
        // Un-maximising writes the flag at once; the window takes its normal
        // frame a moment later, and that frame is what stays stored.
        window.showNormal();
        QTRY_COMPARE(stored(f, "window_maximized").toBool(), false);
        QCOMPARE(stored(f, "window_width").toDouble(), 660.0);
        QCOMPARE(stored(f, "window_height").toDouble(), 490.0);
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
