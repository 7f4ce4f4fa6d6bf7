// The program's arguments turned into the addresses it opens, and the
// options it answers by itself.
#include "command_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Fills tables of arguments and expected results, and runs each row through CommandLine::parse. Qt
// Test calls initTestCase first, then each test slot once per row of the function with the same
// name plus _data. Both tests pass the temporary folder as the current directory, so the process's
// own working directory plays no part. Some rows depend on files that initTestCase creates there,
// others on a file being absent.
class CommandLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString cwd() const { return m_dir.path(); }

private slots:
    void initTestCase() {
        // The --version row expects this name and version in its message, so the two places must
        // change together.
        QCoreApplication::setApplicationName("Quorlin");
        QCoreApplication::setApplicationVersion("0.1.0");
        QVERIFY(QDir(cwd()).mkpath("notes"));
        // The notes folder has to exist before this loop, because QFile creates a file but not its
        // parent folder. The last two names look like an address and a broken percent escape.
        for (const char* name : {"notes/todo.md", "a b.md", "about:blank", "100%.md"}) {
            QFile file(QDir(cwd()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // {cwd} stands for the current directory.
    void addresses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("warnings");
        QTest::newRow("none") << QStringList{} << QStringList{} << 0;
        QTest::newRow("relative path") << QStringList{"notes/todo.md"} << QStringList{"file://{cwd}/notes/todo.md"}
                                       << 0;
        QTest::newRow("dot segments") << QStringList{"./notes/../a b.md"} << QStringList{"file://{cwd}/a b.md"} << 0;
        QTest::newRow("absolute path") << QStringList{"/etc/hostname"} << QStringList{"file:///etc/hostname"} << 0;
        QTest::newRow("missing file still opens") << QStringList{"gone.md"} << QStringList{"file://{cwd}/gone.md"} << 0;
        QTest::newRow("a folder opens as its page")
            << QStringList{"notes", "notes/"} << QStringList{"file://{cwd}/notes", "file://{cwd}/notes"} << 0;
        // %20 is decoded, so the result names the file "a b.md" with a real space.
        QTest::newRow("file address from a file manager")
            << QStringList{"file://{cwd}/a%20b.md"} << QStringList{"file://{cwd}/a b.md"} << 0;
        // "%.m" is no valid escape, so the percent sign has to survive as it is; a file of that
        // name exists.
        QTest::newRow("file address naming a file literally")
            << QStringList{"file://{cwd}/100%.md"} << QStringList{"file://{cwd}/100%.md"} << 0;
        QTest::newRow("web addresses as written")
            << QStringList{"https://example.org/a.md?x=1#h", "http://127.0.0.1:8080/b"}
            << QStringList{"https://example.org/a.md?x=1#h", "http://127.0.0.1:8080/b"} << 0;
        QTest::newRow("other address forms") << QStringList{"asset://assets/markdown/sample.md", "about:markdown"}
                                             << QStringList{"asset://assets/markdown/sample.md", "about:markdown"} << 0;
        // initTestCase creates a file called about:blank, so the argument becomes a path.
        // about:markdown in the row above has no such file and stays an address.
        QTest::newRow("a file wins over an address form")
            << QStringList{"about:blank"} << QStringList{"file://{cwd}/about:blank"} << 0;
        QTest::newRow("order kept") << QStringList{"b.md", "a b.md"}
                                    << QStringList{"file://{cwd}/b.md", "file://{cwd}/a b.md"} << 0;
        QTest::newRow("options end at --") << QStringList{"--", "--help"} << QStringList{"file://{cwd}/--help"} << 0;
        QTest::newRow("newline kept in a path") << QStringList{"a\nb.md"} << QStringList{"file://{cwd}/a\nb.md"} << 0;
        QTest::newRow("with a colour scheme")
            << QStringList{"--color-scheme=dark", "x.md"} << QStringList{"file://{cwd}/x.md"} << 0;
        // The value is a separate argument here; "high" must be consumed by the option and not
        // turn up as an address.
        QTest::newRow("with a contrast") << QStringList{"--contrast", "high", "x.md"}
                                         << QStringList{"file://{cwd}/x.md"} << 0;
        // A refused argument costs one warning and does not stop the ones after it.
        QTest::newRow("empty refused") << QStringList{"", "x.md"} << QStringList{"file://{cwd}/x.md"} << 1;
        QTest::newRow("100 KB refused") << QStringList{QString(100 * 1024, 'a')} << QStringList{} << 1;
        QStringList many, firstHundred;
        for (int i = 0; i < 1000; ++i) {
            many << QString("https://example.org/%1.md").arg(i);
            // Addresses beyond CommandLine::maxAddresses are cut from the end, and the whole
            // surplus yields a single warning.
            if (i < CommandLine::maxAddresses)
                firstHundred << many.last();
        }
        QTest::newRow("1000 addresses") << many << firstHundred << 1;
    }
    void addresses() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, addresses);
        QFETCH(int, warnings);
        for (QString& a : arguments)
            a.replace("{cwd}", cwd());
        for (QString& a : addresses)
            a.replace("{cwd}", cwd());
        // The first element takes the place of the program name. The "none" row shows that it is
        // not read as an address.
        const CommandLine line = CommandLine::parse(QStringList{"quorlin"} + arguments, cwd());
        QCOMPARE(int(line.action), int(CommandLine::Action::Run));
        QCOMPARE(line.addresses, addresses);
        QCOMPARE(line.warnings.size(), warnings);
    }

    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("messageContains");
        QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::Action::ShowHelp) << "[ADDRESS...]";
        // Help wins although an address comes first, and a.md must not remain in the result.
        QTest::newRow("-h with addresses")
            << QStringList{"a.md", "-h"} << int(CommandLine::Action::ShowHelp) << "--version";
        QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Action::ShowVersion)
                                   << "Quorlin 0.1.0";
        QTest::newRow("unknown colour scheme")
            << QStringList{"--color-scheme", "blue"} << int(CommandLine::Action::Fail) << "light, dark or system";
        QTest::newRow("unknown contrast")
            << QStringList{"--contrast=more"} << int(CommandLine::Action::Fail) << "high, normal or system";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(CommandLine::Action::Fail)
                                        << "frobnicate";
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, messageContains);
        const CommandLine line = CommandLine::parse(QStringList{"quorlin"} + arguments, cwd());
        QCOMPARE(int(line.action), action);
        // Only a fragment is required, so the rest of the wording is free to change; a failure
        // prints the whole message.
        QVERIFY2(line.message.contains(messageContains), qPrintable(line.message));
        QVERIFY(line.addresses.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
