// `cmake --install` into a temporary prefix: the program, its desktop entry,
// its icon and its AppStream metadata, each checked by the desktop's own tools.
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

// One installation into m_prefix serves all the tests, and the temporary folder is removed with
// the test object.
class DesktopFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_prefix;

    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }

    // Standard error is merged in, so a failing tool's message appears in the test report. The
    // exit code is -1 when the program does not start, crashes or takes longer than two minutes.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(120000)) {
            *exitCode = -1;
            return process.errorString();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAll());
    }

private slots:
    void initTestCase() {
        int exitCode = 0;
        // Installing copies what the build folder already holds and compiles nothing, so the
        // program has to be built before this test runs.
        const QString output =
            run(CMAKE_COMMAND, {"--install", QUORLIN_BUILD_DIR, "--prefix", m_prefix.path()}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void filesAreInPlace_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "bin/quorlin";
        QTest::newRow("desktop entry") << "share/applications/org.quorlin.Quorlin.desktop";
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/org.quorlin.Quorlin.svg";
        QTest::newRow("metadata") << "share/metainfo/org.quorlin.Quorlin.metainfo.xml";
    }
    void filesAreInPlace() {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    void programIsExecutable() {
        QVERIFY(QFileInfo(installed("bin/quorlin")).isExecutable());
        int exitCode = 0;
        // Started from the prefix, not the build folder, which shows that the installed copy can
        // run where it was put.
        const QString version = run(installed("bin/quorlin"), {"--version"}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(version.startsWith("Quorlin "), qPrintable(version));
    }

    void desktopEntryValidates() {
        const QString tool = QStandardPaths::findExecutable("desktop-file-validate");
        QVERIFY2(!tool.isEmpty(), "desktop-file-validate (desktop-file-utils) is missing: run scripts/install-deps.sh");
        const QString entry = installed("share/applications/org.quorlin.Quorlin.desktop");
        int exitCode = 0;
        const QString output = run(tool, {entry}, &exitCode);
        // Either sign is enough to fail: a non-zero exit code, or the word "error" in the output.
        QVERIFY2(exitCode == 0 && !output.contains("error"), qPrintable(output));

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The line breaks on both sides pin the whole line, so an extra argument after %U would
        // fail. %U is where the desktop puts the list of addresses to open.
        QVERIFY(text.contains("\nExec=quorlin %U\n"));
        QVERIFY(text.contains("\nMimeType=text/markdown;text/x-markdown;\n"));
        QVERIFY(text.contains("\nIcon=org.quorlin.Quorlin\n"));
    }

    void metadataValidates() {
        const QString tool = QStandardPaths::findExecutable("appstreamcli");
        QVERIFY2(!tool.isEmpty(), "appstreamcli (appstream) is missing: run scripts/install-deps.sh");
        int exitCode = 0;
        // With --no-net the links in the metadata are not fetched, so the result does not depend
        // on a connection.
        const QString output = run(
            tool, {"validate", "--no-net", installed("share/metainfo/org.quorlin.Quorlin.metainfo.xml")}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void iconIsScalable() {
        QSvgRenderer icon(installed("share/icons/hicolor/scalable/apps/org.quorlin.Quorlin.svg"));
        QVERIFY(icon.isValid());
        // The default size comes from the drawing itself; equal sides mean a square icon, which is
        // not stretched in a launcher's square slot.
        QCOMPARE(icon.defaultSize().width(), icon.defaultSize().height());
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DesktopFilesTest)
#include "desktop_files_test.moc"
