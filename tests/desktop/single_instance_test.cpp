// One Quorlin per user session: the socket's strict message, a stale socket,
// a first instance that does not answer, and two real processes.
#include "instance_client.h"
#include "instance_server.h"
#include "open_request.h"
#include "preferences.h"
#include "state_store.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Four bytes, most significant first, whatever the byte order of the machine: 2 becomes 00 00 00
// 02.
QByteArray uint32(quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray message(const QList<QByteArray>& addresses, quint32 count) {
    QByteArray out("QRLNOPEN");
    out += uint32(count);
    for (const QByteArray& a : addresses)
        out += uint32(quint32(a.size())) + a;
    return out;
}

// A socket file left behind by a process that died: bound, never listening.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison with >= keeps one byte of sun_path free for the closing zero, which the
    // zero-initialised address already holds.
    const QByteArray bytes = path.toLocal8Bit();
    if (fd < 0 || bytes.size() >= int(sizeof(address.sun_path)))
        return false;
    memcpy(address.sun_path, bytes.constData(), bytes.size());
    // Binding creates the socket file, and closing the descriptor does not remove it. Binding
    // fails if something is already at the path, so the caller clears it first.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// The environment of a user session of its own: home, settings, runtime folder.
struct Session {
    // Everything a session writes lies below this folder, which is deleted together with the
    // Session.
    QTemporaryDir dir;
    QString home() const { return dir.filePath("home"); }
    QString runtime() const { return dir.filePath("runtime"); }
    QString socketPath() const { return runtime() + "/quorlin.socket"; }
    // Has to match XDG_CONFIG_HOME as set in start(), since the tests read here what the process
    // saved.
    QString settingsPath() const { return dir.filePath("config/Quorlin/Quorlin.conf"); }

    // Call this before start(). The runtime folder is limited to its owner, as the XDG rules ask
    // of XDG_RUNTIME_DIR.
    bool prepare() {
        return QDir().mkpath(home()) && QDir().mkpath(runtime()) && QDir().mkpath(dir.filePath("config")) &&
               QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Returns without waiting for the process to start; the parent owns the returned object.
    QProcess* start(const QStringList& arguments, QObject* parent) const {
        auto* process = new QProcess(parent);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home());
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // A separate runtime folder keeps the test away from the socket of an instance the user
        // may be running.
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        process->setProcessEnvironment(environment);
        // Relative arguments resolve against this folder, so "a.md" becomes home()/a.md.
        process->setWorkingDirectory(home());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QUORLIN_BINARY, arguments);
        return process;
    }

    // The addresses of the left column's tabs in the saved state.
    QStringList savedLeftAddresses() const {
        // Before the first save there is no file, and the empty list lets callers simply poll
        // until an address appears.
        if (!QFile::exists(settingsPath()))
            return {};
        auto settings = Preferences::openFile(settingsPath());
        const auto state = StateStore::restore(*settings);
        QStringList urls;
        if (state) {
            for (const TabPtr& tab : state->leftColumn.tabs)
                urls << tab->url;
        }
        return urls;
    }
};

} // namespace

// The tests cover three levels: OpenRequest alone, InstanceServer and InstanceClient talking
// within this process, and real processes started through Session. The in-process tests share one
// socket path in m_dir, so a test that needs a certain state there sets it up itself. Client and
// server run on the same event loop, which is why the waits use qWaitFor and QTRY macros that keep
// it turning.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString socketPath() const { return m_dir.filePath("quorlin.socket"); }

    // What the client reports, and how long it took.
    static std::pair<bool, qint64> handOff(const QString& path, const QStringList& addresses) {
        InstanceClient client;
        QSignalSpy handed(&client, &InstanceClient::handedOff);
        QSignalSpy failed(&client, &InstanceClient::failed);
        QElapsedTimer clock;
        clock.start();
        client.handOff(path, addresses);
        if (!QTest::qWaitFor([&] { return handed.size() + failed.size() > 0; }, 5000))
            return {false, -1};
        // The extra 50 ms give a second signal time to show up, because exactly one report is
        // allowed. They are part of the returned time; -1 stands for no report or more than one.
        QTest::qWait(50);
        if (handed.size() + failed.size() != 1)
            return {false, -1};
        return {handed.size() == 1, clock.elapsed()};
    }

private slots:
    void requestRoundTrip() {
        // A space, a two-byte character and a newline have to come through unchanged.
        const QStringList addresses{"file:///tmp/a b.md", "https://example.org/ü.md", "about:blank", "a\nb"};
        OpenRequest request;
        const QByteArray bytes = OpenRequest::encode(addresses);
        // Delivered a byte at a time, it completes only with the last one.
        for (int i = 0; i < bytes.size() - 1; ++i)
            QCOMPARE(request.feed(bytes.mid(i, 1)), OpenRequest::State::Incomplete);
        QCOMPARE(request.feed(bytes.right(1)), OpenRequest::State::Complete);
        QCOMPARE(request.addresses(), addresses);
        // An address that is too long makes encode return nothing at all.
        QVERIFY(OpenRequest::encode({QString(40000, 'x')}).isEmpty());
    }

    void messagesOnTheSocket_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<bool>("answered");
        QTest::newRow("whole") << message({"file:///a.md", "https://b.org/"}, 2)
                               << QStringList{"file:///a.md", "https://b.org/"} << true;
        // An empty list is a valid request and still raises the signal, unlike "-", where no
        // signal may come.
        QTest::newRow("no addresses: come forward") << message({}, 0) << QStringList{} << true;
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n") << QStringList{"-"} << false;
        QTest::newRow("a command") << QByteArray("quit\n") << QStringList{"-"} << false;
        // The length announces 12 bytes but only 9 follow.
        QTest::newRow("truncated") << message({"file:///a.md"}, 1).chopped(3) << QStringList{"-"} << false;
        // The second address never comes and the client stays connected, so the server has to end
        // the wait itself.
        QTest::newRow("count says more") << message({"file:///a.md"}, 2) << QStringList{"-"} << false;
        // One surplus byte spoils an otherwise valid message: no reply and no signal.
        QTest::newRow("bytes after the message") << message({"file:///a.md"}, 1) + "x" << QStringList{"-"} << false;
        QTest::newRow("too many addresses") << message({}, 5000) << QStringList{"-"} << false;
        // Announces an address of 1 GiB and sends none of it.
        QTest::newRow("oversized address")
            << QByteArray("QRLNOPEN") + uint32(1) + uint32(1u << 30) << QStringList{"-"} << false;
        QTest::newRow("empty address") << message({""}, 1) << QStringList{"-"} << false;
        QTest::newRow("broken UTF-8") << message({"\xff\xfe"}, 1) << QStringList{"-"} << false;
        // The explicit size of 3 is needed, since a plain literal would end at the NUL and send
        // just "a".
        QTest::newRow("NUL inside") << message({QByteArray("a\0b", 3)}, 1) << QStringList{"-"} << false;
        QTest::newRow("a megabyte of noise") << QByteArray(2 * 1024 * 1024, 'Q') << QStringList{"-"} << false;
    }
    // "-" in `received` means nothing arrives. Whatever one connection sent,
    // the server goes on taking requests.
    void messagesOnTheSocket() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, received);
        QFETCH(bool, answered);
        InstanceServer server;
        QVERIFY(server.listen(socketPath()));
        QSignalSpy spy(&server, &InstanceServer::addressesReceived);

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        // Hanging up shows the server a message that ends early, instead of one that is merely
        // slow.
        if (QByteArray(QTest::currentDataTag()) == "truncated")
            socket.disconnectFromServer();
        QByteArray reply;
        (void)QTest::qWaitFor(
            [&] {
                reply += socket.readAll();
                // Either the first bytes of a reply or a closed connection ends the wait. The
                // limit lies one second above the server's own time-out, so that a drop on
                // time-out is still seen.
                return socket.state() == QLocalSocket::UnconnectedState || !reply.isEmpty();
            },
            InstanceServer::requestTimeoutMs + 1000);
        QCOMPARE(reply == OpenRequest::reply, answered);
        if (received == QStringList{"-"}) {
            // Lets the event loop run a little longer, so a late signal would be counted.
            QTest::qWait(50);
            QCOMPARE(spy.size(), 0);
        } else {
            QTRY_COMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toStringList(), received);
        }
        const auto [handed, ms] = handOff(socketPath(), {"file:///next.md"});
        QVERIFY(handed);
        // This is the second signal after an accepted message and the first after a refused one,
        // hence last().
        QTRY_COMPARE(spy.last().at(0).toStringList(), QStringList{"file:///next.md"});
    }

    // A connection that sends nothing is dropped after the request time-out.
    void silentConnectionIsDropped() {
        InstanceServer server;
        QVERIFY(server.listen(socketPath()));
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(2000));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState,
                                  InstanceServer::requestTimeoutMs + 2000);
    }

    void whatIsAtTheSocketPath_data() {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("nothing") << "";
        QTest::newRow("stale socket") << "socket";
        QTest::newRow("a plain file") << "file";
    }
    void whatIsAtTheSocketPath() {
        QFETCH(QString, leftover);
        // An earlier test or row may have left something here, and makeStaleSocket could not bind
        // over it.
        QFile::remove(socketPath());
        if (leftover == "socket")
            QVERIFY(makeStaleSocket(socketPath()));
        if (leftover == "file") {
            QFile file(socketPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a socket");
        }
        // No one answers there: the client says so at once.
        const auto [handedBefore, msBefore] = handOff(socketPath(), {"about:blank"});
        QVERIFY(!handedBefore);
        // The lower bound rules out the -1 of handOff; the upper one includes its 50 ms of extra
        // waiting.
        QVERIFY2(msBefore >= 0 && msBefore < 1000, qPrintable(QString::number(msBefore)));

        InstanceServer server;
        // Listening has to succeed in all three rows, even where a stale socket or a plain file
        // occupies the path.
        QVERIFY(server.listen(socketPath()));
        QSignalSpy spy(&server, &InstanceServer::addressesReceived);
        const auto [handed, ms] = handOff(socketPath(), {"about:blank"});
        QVERIFY(handed);
        QTRY_COMPARE(spy.size(), 1);
        // Only its user may enter the socket.
        QCOMPARE(QFileInfo(socketPath()).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFileDevice::Permissions());
    }

    // A first instance that accepts the connection and never answers holds
    // the second back only for the client's time-out.
    void hungInstanceIsGivenUp() {
        QLocalServer hung;
        // QLocalServer does not listen on a path that is already taken, so leftovers go first.
        QLocalServer::removeServer(socketPath());
        QVERIFY(hung.listen(socketPath()));
        const auto [handed, ms] = handOff(socketPath(), {"about:blank"});
        QVERIFY(!handed);
        // The lower bound shows that the client really waited and was not refused at once, with
        // 100 ms to spare for an early timer.
        QVERIFY2(ms >= InstanceClient::defaultTimeoutMs - 100 && ms < 2500, qPrintable(QString::number(ms)));
    }

    // Two real processes of one session: the second hands its address to
    // the first and ends; the first opens it and saves it.
    void secondProcessHandsOver() {
        Session session;
        QVERIFY(session.prepare());
        for (const char* name : {"a.md", "c.md"}) {
            QFile file(session.home() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("# ") + name + "\n");
        }
        QProcess* first = session.start({"a.md"}, this);
        QVERIFY(first->waitForStarted());
        // The second process may start only once the socket exists; otherwise it could find no one
        // to hand its address to.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(session.socketPath()).exists(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(session.savedLeftAddresses().contains("file://" + session.home() + "/a.md"), 20000);

        QProcess* second = session.start({"c.md"}, this);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second process has ended by now, so the saved c.md comes from the first. It must be
        // the last tab, after a.md.
        QTRY_VERIFY_WITH_TIMEOUT(session.savedLeftAddresses().endsWith("file://" + session.home() + "/c.md"), 10000);
        QCOMPARE(first->state(), QProcess::Running);

        first->terminate();
        QVERIFY(first->waitForFinished(10000));
    }

    // Beside a first instance that never answers, a second one opens its own
    // window after a short wait.
    void secondProcessBesideAHungOne() {
        Session session;
        QVERIFY(session.prepare());
        QLocalServer hung;
        // The test itself plays the first instance: it holds the socket but never reads or
        // replies. It must listen before the process starts.
        QVERIFY(hung.listen(session.socketPath()));
        QProcess* second = session.start({"d.md"}, this);
        QVERIFY(second->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(session.savedLeftAddresses().endsWith("file://" + session.home() + "/d.md"), 15000);
        // Unlike a process that handed over its address, this one has to stay alive with its own
        // window.
        QCOMPARE(second->state(), QProcess::Running);
        second->terminate();
        QVERIFY(second->waitForFinished(10000));
    }
};

// The test needs no display of its own; the processes it starts use the offscreen platform.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
