// `cpack -G DEB` from the build folder: the package holds the program, its
// desktop entry, icon, AppStream metadata, manual page and Debian documents
// under /usr and nothing else, depends on the libraries the program links,
// and lintian finds no error in it.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The package is built once, in initTestCase, and the tests after it only read the file at
// m_package. Qt Test runs none of them if initTestCase fails, so they do not meet an empty path.
class DebianPackageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_out;
    QString m_package;

    // Runs a program to its end and returns its output. The exit code is -1 when the program does
    // not start, crashes or takes longer than five minutes; on a failed start or a time-out the
    // text is the process's error string instead. With SeparateChannels, standard error is left
    // out of the result.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode,
                       QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
        QProcess process;
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        if (!process.waitForFinished(300000)) {
            *exitCode = -1;
            return process.errorString();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static QString tool(const char* name, const char* package) {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            qWarning("%s (%s) is missing: run scripts/install-deps.sh", name, package);
        return path;
    }

private slots:
    void initTestCase() {
        // Taken from the folder of the configured cmake, so that both come from one installation
        // and not from whatever PATH finds first.
        const QString cpack = QFileInfo(CMAKE_COMMAND).dir().filePath("cpack");
        int exitCode = 0;
        const QString output = run(
            cpack, {"-G", "DEB", "--config", QUORLIN_BUILD_DIR "/CPackConfig.cmake", "-B", m_out.path()}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        const QStringList packages = QDir(m_out.path()).entryList({"*.deb"}, QDir::Files);
        // Comparing the whole list catches a second package as well as a wrong name or version.
        QCOMPARE(packages, QStringList{QStringLiteral("quorlin_" QUORLIN_VERSION "_amd64.deb")});
        m_package = m_out.filePath(packages.constFirst());
    }

    void holdsTheInstalledFilesUnderUsr() {
        int exitCode = 0;
        const QString listing = run("dpkg-deb", {"--contents", m_package}, &exitCode);
        QCOMPARE(exitCode, 0);
        QStringList files;
        // A line holds mode, owner, size, date, time and path. For the program the three groups
        // give its mode, root/root and usr/bin/quorlin, without the leading "./".
        static const QRegularExpression entry(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\./(.*)$"));
        for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = entry.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            // Each entry must belong to root, folders included. Folders are then checked for their
            // mode and left out of the file list.
            QCOMPARE(m.captured(2), "root/root");
            if (!m.captured(1).startsWith(u'd'))
                files << m.captured(3);
            else
                QCOMPARE(m.captured(1), "drwxr-xr-x");
        }
        // The expected list is in sorted order, so the archive's own order does not matter.
        files.sort();
        const QStringList expected{
            "usr/bin/quorlin",
            "usr/share/applications/org.quorlin.Quorlin.desktop",
            "usr/share/doc/quorlin/changelog.gz",
            "usr/share/doc/quorlin/copyright",
            "usr/share/icons/hicolor/scalable/apps/org.quorlin.Quorlin.svg",
            "usr/share/man/man1/quorlin.1.gz",
            "usr/share/metainfo/org.quorlin.Quorlin.metainfo.xml",
        };
        QCOMPARE(files, expected);
    }

    void dependsOnWhatTheProgramLinks() {
        int exitCode = 0;
        const QString depends = run("dpkg-deb", {"--field", m_package, "Depends"}, &exitCode);
        QCOMPARE(exitCode, 0);
        // worked out by dpkg-shlibdeps, with versions
        for (const char* library :
             {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libmd4c0 (>=", "libgumbo1 (>="})
            QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
        // and the fonts it draws with
        QVERIFY2(depends.contains("fonts-dejavu-extra"), qPrintable(depends));
        // dpkg-deb ends the field with a line break, which trimmed() removes.
        QCOMPARE(run("dpkg-deb", {"--field", m_package, "Package"}, &exitCode).trimmed(), "quorlin");
        QCOMPARE(run("dpkg-deb", {"--field", m_package, "Version"}, &exitCode).trimmed(), QUORLIN_VERSION);
    }

    void lintianFindsNoError() {
        const QString lintian = tool("lintian", "lintian");
        QVERIFY(!lintian.isEmpty());
        int exitCode = 0;
        const QString output =
            run(lintian, {"--fail-on", "error,warning", m_package}, &exitCode, QProcess::SeparateChannels);
        // The multiline option lets ^ match at the start of each line; without it only a finding
        // on the first line would be seen.
        QVERIFY2(exitCode == 0 && !output.contains(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(DebianPackageTest)
#include "debian_package_test.moc"
