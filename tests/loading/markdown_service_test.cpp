// Content loading: address dispatch and relative resolution, web fetching
// against a real server on 127.0.0.1, local files, packaged documents,
// built-in pages, error pages and titles.
#include "address_resolution.h"
#include "document_file_names.h"
#include "error_pages.h"
#include "local_file_loader.h"
#include "markdown_document_builder.h"
#include "markdown_service.h"
#include "media_type.h"
#include "test_http_server.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Lets a Route travel inside a QVariant. The tables of webFetch and oversizedBodyIsNotRead have a
// Route column, and QFETCH takes the value back out by this type.
Q_DECLARE_METATYPE(TestHttpServer::Route)

namespace {

// Table cells are plain QStrings and cannot say that no base is given, so this marker stands for
// it. baseOf turns it into std::nullopt. An empty string would not do, since it would reach the
// service as a base that is present but empty.
constexpr char noBase[] = "<none>";

// The details of the permission page; %1 takes the path. The page is compared as a whole, so every
// blank and line break counts. The text ends in a line break and getErrorMarkdown adds its own
// before the closing fence, which leaves an empty line in the block.
const QString permissionDetails = QStringLiteral(
    "## File Permission Error\n\nUnable to read the file due to permission restrictions. On macOS, the "
    "application needs explicit permission to access files outside of its container.\n\n### How to Fix This:\n\n"
    "1. Try using a system dialog to select the file instead of entering the path directly\n2. Save the file to "
    "your Documents folder, which is typically accessible\n3. Use the File > Open dialog in the system menu\n\n"
    "### Technical Details:\nPath: %1\nError: Permission denied\n");

// Builds a canned server answer. A null content type, written QByteArray(), leaves the header out
// altogether, while an empty but non-null one would still be added as a header with no value. The
// "no content type" row depends on that difference.
TestHttpServer::Route routeOf(int status, const QByteArray& contentType, const QByteArray& body) {
    TestHttpServer::Route route;
    route.status = status;
    if (!contentType.isNull())
        route.headers.append({"Content-Type", contentType});
    route.body = body;
    return route;
}

// Creates missing parent folders first, so callers can name nested paths freely. An existing file
// is truncated. The bytes reach the disk when the QFile is destroyed at the end of the function. A
// failed QVERIFY2 here leaves this helper and marks the test failed, but does not return from the
// caller.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// The details block of an error page, as the page was built.
QString detailsOf(const QString& page) {
    // Takes the text from the first opening fence to the last closing one, so details that contain
    // fences themselves stay whole. For "```\nboom\n```\n" start is 0 and end is 8, so mid(4, 4)
    // gives "boom". With empty details end is 4 and the length is 0.
    const qsizetype start = page.indexOf(u"```\n");
    const qsizetype end = page.lastIndexOf(u"\n```\n");
    // A page without a fenced block gives a null string. Tests then ask whether it contains the
    // expected details, and as any string contains the empty one, table rows for ordinary
    // documents can leave that column empty.
    return start < 0 || end < start ? QString() : page.mid(start + 4, end - start - 4);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// the table built by the slot of the same name with "_data" added. The temporary folder, the
// server and the network manager are shared by all tests, so file names and routes must not
// collide. Each test builds its own service, which keeps limits and looked-up folders from leaking
// into the next.
class MarkdownServiceTest : public QObject {
    Q_OBJECT

private:
    // Root of nearly everything the tests write; Documents, Support and the test files lie below
    // it. QTemporaryDir removes the tree when the test object is destroyed, so a folder locked by
    // a test has to be unlocked again before then.
    QTemporaryDir m_dir;
    QString m_docs;    // the documents folder the service is given
    QString m_support; // the support folder the service is given
    // Passed to the services by pointer and must outlive them. It does, since each service is
    // local to a test function while this member lives as long as the test object.
    QNetworkAccessManager m_network;
    TestHttpServer m_server;
    // Stays 0 until initTestCase has found a port that refuses connections; rows reach it through
    // {dead}.
    quint16 m_deadPort = 0;

    // Gives each test a fresh service whose standard folders lie in the temporary folder, so the
    // user's real Documents folder plays no part. Call it after initTestCase has set m_docs and
    // m_support.
    std::unique_ptr<MarkdownService> makeService() {
        auto service = std::make_unique<MarkdownService>(&m_network);
        // The lambda reads the members when the service asks, not when it is installed. A location
        // other than Documents is answered with the support folder, so the service may ask for
        // whichever application folder it likes.
        service->setLocationLookupForTesting([this](QStandardPaths::StandardLocation location) {
            return location == QStandardPaths::DocumentsLocation ? m_docs : m_support;
        });
        return service;
    }

    // Placeholders in table rows: {web} the test server, {dead} a port nobody
    // listens on, {dir} the temporary folder, {docs} the documents folder.
    QString expand(QString text) const {
        // The argument is a copy, so the caller's string is left as it was. {web} has no trailing
        // slash of its own in the rows, which write "{web}/docs/page.md". The similar {web-port}
        // is not touched here, because the closing brace is part of the pattern; dispatch fills
        // that one in.
        return text.replace("{web}", m_server.url(QString()))
            .replace("{dead}", QString::number(m_deadPort))
            .replace("{dir}", m_dir.path())
            .replace("{docs}", m_docs);
    }

    // Counterpart of noBase. Any other text, an empty one included, becomes a base that is
    // present.
    static std::optional<QString> baseOf(const QString& base) {
        return base == QLatin1String(noBase) ? std::nullopt : std::optional<QString>(base);
    }

    // Makes the callback interface synchronous by running the event loop until a result is there,
    // for at most 30 seconds. The context object is local, so if the wait runs out it dies on
    // return and a late delivery can no longer write into the vanished local result.
    static FetchResult fetch(MarkdownService& service, const QString& address,
                             const std::optional<QString>& base = std::nullopt) {
        QObject context;
        std::optional<FetchResult> result;
        service.fetchContent(address, base, &context, [&result](const FetchResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);
        // After a timeout the caller gets a recognisable stand-alone value instead of an empty
        // optional, so the next QCOMPARE fails and shows "<no result>" in its message.
        return result.value_or(FetchResult{QByteArrayLiteral("<no result>"), false, {}, {}});
    }

    // How this test binary's `testFunction` went when run again as the
    // unprivileged user "nobody", with `variable` naming `path`: as root,
    // permissions do not bite.
    struct AsNobody {
        // False also when the run was skipped, so callers must look at skipped first. With skipped
        // empty, false means a real failure and output tells why.
        bool passed = false;
        QString output;
        QString skipped; // why it could not run
    };
    // Starts this same binary again with one test function as its argument. The environment
    // variable tells the child which prepared file or folder to open and also that it is the
    // child, so it does not start a further run. HOME is pointed at a folder the child is allowed
    // to enter.
    static AsNobody runAsNobody(const char* testFunction, const char* variable, const QString& path,
                                const QString& home) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, path);
        environment.insert("HOME", home);
        child.setProcessEnvironment(environment);
        // Runs in the child between fork and exec, so the parent keeps its rights. Only plain
        // system calls belong here, and _exit is used because exit would run the handlers
        // inherited from the parent.
        child.setChildProcessModifier([] {
            const gid_t nobody = 65534;
            // The order matters: setgroups and setgid need the privileges that setuid gives up, so
            // the user is changed last. The first call that fails stops the chain, and the child
            // ends before the test binary is started with too many rights.
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(97);
        });
        // Naming the function limits the run to that test, though initTestCase still runs before
        // it and sets up the child's own temporary folder and server.
        child.start(QCoreApplication::applicationFilePath(), {testFunction});
        // The unprivileged user may not reach the test binary (a checkout in a private home folder).
        if (!child.waitForStarted(60000))
            return {false, {}, "the test binary cannot be run as an unprivileged user here"};
        // Running out of time counts as a failure, not as a skip: the child did start, so the
        // environment is able to run it. Leaving the function destroys the QProcess, which kills a
        // child that is still running.
        if (!child.waitForFinished(60000))
            return {false, "the test as an unprivileged user did not finish", {}};
        // The same value as in the child modifier above; both must change together. It has to be
        // tested before the result below, which would otherwise report a failed switch of user as
        // a failed test.
        if (child.exitCode() == 97)
            return {false, {}, "cannot switch to an unprivileged user"};
        // Qt Test exits with the number of failed tests, so 0 means that nothing failed. Both
        // output channels are kept, as the parent prints them when the child fails.
        return {child.exitCode() == 0, child.readAllStandardOutput() + child.readAllStandardError(), {}};
    }

private slots:
    // Runs once before the first test and prepares all that is shared. If a QVERIFY fails here, Qt
    // Test does not go on to the test functions, so they can rely on the folders, the server and
    // the ports being ready.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_docs = m_dir.filePath("Documents");
        m_support = m_dir.filePath("Support");
        QDir().mkpath(m_docs);
        QDir().mkpath(m_support);
        // Only 127.0.0.1 is ever contacted, never through a proxy from the environment.
        m_network.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(m_server.listen());

        // Finds a port that refuses connections: a second server listens, its port number is noted
        // and the server is closed again. Connecting there fails at once with "Connection
        // refused", which is quicker and more definite than an address that does not answer.
        TestHttpServer dead;
        QVERIFY(dead.listen());
        m_deadPort = dead.port();
        dead.close();

        // These routes serve as bases and targets for many rows. sample.md also exists as a
        // packaged document, but with another heading: "Web Sample" here and "A Sample Document"
        // there. The title of a result therefore tells which source answered.
        m_server.serve("/docs/page.md", "# Docs Page\n");
        m_server.serve("/docs/sample.md", "# Web Sample\n");
        m_server.serve("/docs/guide/intro.md", "# Web Intro\n");
        m_server.serve("/top.md", "# Web Top\n");

        // The pair for relative resolution between files: b.md is opened against the address of
        // a.md and is recognised by its own heading.
        writeFile(m_dir.filePath("notes/a.md"), "# Note A\n\nSee [b](b.md).\n");
        writeFile(m_dir.filePath("notes/b.md"), "# Note B\n");
    }

    // --- Error pages and titles ---------------------------------------------

    void errorMarkdown_data() {
        // Expected pages are written out in full, so a changed blank or line break in the page's
        // frame shows up here rather than in the many tests that build their expectation with
        // getErrorMarkdown.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("page");
        QTest::newRow("one line") << "Network Error"
                                  << "boom"
                                  << "# Network Error\n\nUnable to load the requested content.\n\n## Error Details\n"
                                     "```\nboom\n```\n\nPlease check the URL and try again.\n";
        QTest::newRow("empty details: one empty line in the block")
            << "T"
            << ""
            << "# T\n\nUnable to load the requested content.\n\n## Error Details\n```\n\n```\n\n"
               "Please check the URL and try again.\n";
        // The details go into a fenced block and must not be escaped or trimmed. The "##" line in
        // them is also no title, as the page's own heading stands before it.
        QTest::newRow("markdown and blanks kept verbatim")
            << "T"
            << "  ## Not a heading\n\n*x*  "
            << "# T\n\nUnable to load the requested content.\n\n## Error Details\n```\n  ## Not a heading\n\n*x*  \n"
               "```\n\nPlease check the URL and try again.\n";
    }

    void errorMarkdown() {
        QFETCH(QString, title);
        QFETCH(QString, details);
        QFETCH(QString, page);
        QCOMPARE(getErrorMarkdown(title, details), page);
        // The page must give its title back, because other tests recognise error pages by calling
        // extractTitle on them.
        QCOMPARE(extractTitle(page.toUtf8()), title);
    }

    void titles_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::newRow("heading after text, blanks trimmed") << "Intro\n\n#  Hello World  \n"
                                                            << "Hello World";
        QTest::newRow("only a level-2 heading") << "## Section\ntext"
                                                << "Page";
        QTest::newRow("empty document") << ""
                                        << "Page";
        // White space after the hash may include a line break, so the search runs on into the next
        // line: the break is taken as the blank and "Next line" becomes the title.
        QTest::newRow("lone hash takes the next line") << "#\nNext line"
                                                       << "Next line";
        QTest::newRow("hash glued to a word") << "#hashtag"
                                              << "Page";
        // The search knows nothing of code blocks. The hash in the fenced shell line comes first
        // and wins over the real heading further down.
        QTest::newRow("first match wins, even in a code block") << "```\n# install\n```\n\n# Real Title\n"
                                                                << "install";
        QTest::newRow("indented hash is no heading") << " # Indented\n# Real"
                                                     << "Real";
        QTest::newRow("carriage returns trimmed") << "# Windows\r\nbody\r\n"
                                                  << "Windows";
        QTest::newRow("blank page") << "# Blank Page"
                                    << "Blank Page";
        // The title needs at least one character after the white space. In "#  \n\n" the second
        // blank can serve as that character, so the pattern matches and trimming leaves an empty
        // title. It is a match all the same, so "Page" is not used.
        QTest::newRow("white space to the end is a blank title") << "#  \n\n"
                                                                 << "";
        // Here the only white space is the line break itself and nothing is left for the title, so
        // there is no match and the fallback "Page" applies. Compare the row above, where a second
        // blank makes the difference.
        QTest::newRow("one break to the end is no title") << "#\n"
                                                          << "Page";
        QTest::newRow("a lone hash at the end is no title") << "text\n#"
                                                            << "Page";
        QTest::newRow("tabs and form feeds are white space") << "#\t\f\vTabbed\n"
                                                             << "Tabbed";
        // Only a line feed starts a new line. The hash after the lone carriage return is thus in
        // the middle of a line, and the search goes on to "# Yes".
        QTest::newRow("hash after a carriage return is no line start") << "a\r# Not\n# Yes"
                                                                       << "Yes";
    }

    void titles() {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QCOMPARE(extractTitle(content.toUtf8()), title);
        // The title is what the line pattern takes.
        static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"), QRegularExpression::MultilineOption);
        // Checks each row a second time against a regular expression that states the rule.
        // extractTitle works on UTF-8 bytes and the pattern on the decoded text, so a row where
        // the two disagree fails even if its expected title was written wrongly.
        const QRegularExpressionMatch match = heading.match(content);
        QCOMPARE(match.hasMatch() ? match.captured(1).trimmed() : QStringLiteral("Page"), title);
    }

    // --- Content check ------------------------------------------------------

    void isLikelyMarkdown_data() {
        // 120 characters put both texts well over the 100 character limit under which a body
        // passes without any look at its tags.
        const QString longText = QString(120, u'a');
        const QString longHtml = "<html><body>" + longText + "</body></html>";
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("markdown");
        // The content type is examined before the body and without regard to case. A Markdown type
        // settles the matter even though the body is clearly HTML; the html, binary, image and
        // video types below settle it the other way.
        QTest::newRow("markdown type wins over html body") << longHtml << "Text/X-Markdown" << true;
        QTest::newRow("text/md") << longHtml << "text/md; charset=utf-8" << true;
        QTest::newRow("html type") << "# Title"
                                   << "text/html; charset=UTF-8" << false;
        QTest::newRow("octet-stream loses even with markdown") << "# Title"
                                                               << "application/octet-stream" << false;
        QTest::newRow("pdf") << "x"
                             << "application/pdf" << false;
        QTest::newRow("image") << "x"
                               << "image/png" << false;
        QTest::newRow("video") << "x"
                               << "VIDEO/mp4" << false;
        // text/plain decides nothing by itself, so the body does. This one is long but opens with
        // a heading and passes; the next row has the same type with an HTML body and fails.
        QTest::newRow("plain text with long heading") << "# Title\n" + longText << "text/plain" << true;
        QTest::newRow("plain text, long html") << longHtml << "text/plain" << false;
        QTest::newRow("doctype any case") << "<!doctype HTML>" + longText << "" << false;
        QTest::newRow("short html without type") << "<html><body>fifty characters or so</body></html>"
                                                 << "" << true;
        // The two sides of the limit. "<html>" has 6 characters, so 94 more make exactly 100 and
        // the body still passes unexamined. One more makes 101, the tag is looked for, and the
        // body is refused.
        QTest::newRow("exactly 100 characters of html") << ("<html>" + QString(94, u'x')) << "" << true;
        QTest::newRow("101 characters of html") << ("<html>" + QString(95, u'x')) << "" << false;
        // A link in Markdown form anywhere in the body outweighs HTML tags. The brackets and the
        // parenthesis must be joined: with a line break between them, as in the next row, the
        // shape does not count.
        QTest::newRow("link shape beats html") << longHtml + "\n[a](b.md)"
                                               << "" << true;
        QTest::newRow("link shape must stay on one line") << longHtml + "\n[a]\n(b.md)"
                                                          << "" << false;
        // The blank before the hash is enough to make this no heading, and a hash further inside
        // the body is not searched for, so the HTML decides.
        QTest::newRow("heading must open the body") << " # Title " + longHtml << "" << false;
        QTest::newRow("long plain prose") << longText << "" << true;
    }

    void isLikelyMarkdown() {
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(bool, markdown);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function. The check runs with two quite different addresses, since the address must not
        // influence the answer.
        QCOMPARE(::isLikelyMarkdown(body.toUtf8(), contentType, "https://example.org/x.md"), markdown);
        QCOMPARE(::isLikelyMarkdown(body.toUtf8(), contentType, "x.html"), markdown);
    }

    // --- Web ----------------------------------------------------------------

    void webFetch_data() {
        // Both bodies exceed 100 characters, so the content check really examines them instead of
        // letting them through as short.
        const QByteArray longHtml = "<!DOCTYPE html><html><body>" + QByteArray(100, 'x') + "</body></html>";
        const QByteArray longPlain = "# Plain Heading\n" + QByteArray(100, 'x');
        // The same greeting in two encodings. The umlaut is the bytes C3 BC in UTF-8 and the
        // single byte FC in Latin-1, so decoding with the wrong charset changes the text or fails.
        const QByteArray greetingUtf8 = QString::fromUtf8("# Grüße").toUtf8();
        const QByteArray greetingLatin1 = QString::fromUtf8("# Grüße").toLatin1();

        QTest::addColumn<TestHttpServer::Route>("route");
        QTest::addColumn<QString>("content");    // the body text, or the details of an error page
        QTest::addColumn<QString>("errorTitle"); // empty for a document
        QTest::addColumn<bool>("isMarkdown");
        QTest::addColumn<QString>("contentType");

        QTest::newRow("markdown") << routeOf(200, "text/markdown", "# Hello\n") << "# Hello\n"
                                  << "" << true << "text/markdown";
        QTest::newRow("html is not markdown")
            << routeOf(200, "text/html; charset=utf-8", longHtml) << QString::fromLatin1(longHtml) << "" << false
            << "text/html; charset=utf-8";
        QTest::newRow("plain text with a heading")
            << routeOf(200, "text/plain", longPlain) << QString::fromLatin1(longPlain) << "" << true << "text/plain";
        // QByteArray() makes routeOf leave out the header, and the reported content type is then
        // empty. The body is HTML but has only 42 characters, so it counts as Markdown.
        QTest::newRow("no content type, short html")
            << routeOf(200, QByteArray(), "<html><body>fifty characters</body></html>")
            << "<html><body>fifty characters</body></html>"
            << "" << true << "";

        // Body decoding by charset.
        QTest::newRow("utf-8") << routeOf(200, "text/markdown; charset=utf-8", greetingUtf8)
                               << QString::fromUtf8("# Grüße") << "" << true << "text/markdown; charset=utf-8";
        // The parameter name is matched in any case and the quotes are removed from the value
        // before the charset is looked up. The content type in the result is still the header
        // exactly as it was sent.
        QTest::newRow("UTF-8 quoted, parameter name in capitals")
            << routeOf(200, "text/markdown;Charset=\"UTF-8\"", greetingUtf8) << QString::fromUtf8("# Grüße") << ""
            << true << "text/markdown;Charset=\"UTF-8\"";
        QTest::newRow("csUTF8 alias") << routeOf(200, "text/markdown; charset=csUTF8", greetingUtf8)
                                      << QString::fromUtf8("# Grüße") << "" << true << "text/markdown; charset=csUTF8";
        // Without a charset the body is read as Latin-1, so each UTF-8 umlaut turns into two
        // characters. Servers that send UTF-8 have to say so; the service does not guess.
        QTest::newRow("utf-8 bytes without charset read as latin-1")
            << routeOf(200, "text/markdown", greetingUtf8) << QString::fromLatin1(greetingUtf8) << "" << true
            << "text/markdown";
        QTest::newRow("latin1 alias") << routeOf(200, "text/plain; charset=latin1", greetingLatin1)
                                      << QString::fromUtf8("# Grüße") << "" << true << "text/plain; charset=latin1";
        // A charset the service does not know falls back to Latin-1 instead of failing. For the
        // bytes FC and DF of this greeting both encodings give the same letters, so the text comes
        // out right.
        QTest::newRow("unknown charset read as latin-1")
            << routeOf(200, "text/plain; charset=windows-1252", greetingLatin1) << QString::fromUtf8("# Grüße") << ""
            << true << "text/plain; charset=windows-1252";
        QTest::newRow("us-ascii") << routeOf(200, "text/plain; charset=US-ASCII", "# Plain") << "# Plain"
                                  << "" << true << "text/plain; charset=US-ASCII";
        // A known charset is binding: bytes that do not fit it give an error page and no fallback.
        // As for the other error rows, the result describes the page and not the answer, so it is
        // Markdown of type text/markdown although the server sent text/plain.
        QTest::newRow("byte above 127 under us-ascii")
            << routeOf(200, "text/plain; charset=us-ascii", greetingLatin1) << "us-ascii"
            << "Error fetching content" << true << "text/markdown";
        QTest::newRow("malformed utf-8") << routeOf(200, "text/plain; charset=utf-8", greetingLatin1) << "utf-8"
                                         << "Error fetching content" << true << "text/markdown";
        // A content type that is present but malformed is an error, unlike one that is absent. The
        // same holds for a parameter without "=" in the next row.
        QTest::newRow("content type without subtype") << routeOf(200, "text", "# Hi") << "Invalid media type"
                                                      << "Error fetching content" << true << "text/markdown";
        QTest::newRow("parameter without value") << routeOf(200, "text/plain; charset", "# Hi") << "Invalid media type"
                                                 << "Error fetching content" << true << "text/markdown";

        // Status codes other than 200.
        QTest::newRow("404") << routeOf(404, "text/markdown", "# Missing") << "Server returned status code 404"
                             << "Failed to load content" << true << "text/markdown";
        // Success means exactly 200. Another 2xx code gives an error page even though a readable
        // body came with it.
        QTest::newRow("201 is not 200") << routeOf(201, "text/markdown", "# Made") << "Server returned status code 201"
                                        << "Failed to load content" << true << "text/markdown";
        QTest::newRow("500") << routeOf(500, "text/plain", "oops") << "Server returned status code 500"
                             << "Failed to load content" << true << "text/markdown";

        TestHttpServer::Route corrupt = routeOf(200, "text/markdown", "not gzip at all");
        // The header promises gzip while the body is plain text, so decoding must fail. The
        // failure has to end in a page of its own instead of passing the raw bytes on as a
        // document.
        corrupt.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        QTest::newRow("corrupt gzip body") << corrupt << "Decompression failed: the response body is not valid \"gzip\""
                                           << "Error fetching content" << true << "text/markdown";
    }

    void webFetch() {
        QFETCH(TestHttpServer::Route, route);
        QFETCH(QString, content);
        QFETCH(QString, errorTitle);
        QFETCH(bool, isMarkdown);
        QFETCH(QString, contentType);

        // Each row gets its own path from its name, so a route left by one row cannot answer for
        // another. Blanks become underscores to keep the address plain.
        const QString path = "/web/" + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        m_server.route(path, route);
        const QString address = m_server.url(path);
        const QUrl requested(address);
        auto service = makeService();
        const FetchResult result = fetch(*service, address);

        // The content column has two meanings. For a document it must equal the text exactly; for
        // an error it need only occur in the details, as the rest of the message may come from a
        // library.
        if (errorTitle.isEmpty()) {
            QCOMPARE(result.content, content);
        } else {
            QCOMPARE(extractTitle(result.content), errorTitle);
            QVERIFY2(detailsOf(result.content).contains(content), qPrintable(result.content));
        }
        QCOMPARE(result.isMarkdown, isMarkdown);
        QCOMPARE(result.contentType, contentType);
        // The address comes back in its encoded form, for error pages as well. Later relative
        // links are resolved against it.
        QCOMPARE(result.url, requested.toString(QUrl::FullyEncoded));
    }

    void redirectsAreFollowedButTheRequestedAddressKept() {
        m_server.serve("/moved/target.md", "# Arrived\n");
        m_server.redirect("/moved/start.md", "/moved/target.md");
        // A permanent redirect to a path without a route. The chain is followed first and the
        // status of its last answer is what counts, so the page reports 404 and not 301.
        m_server.redirect("/moved/gone.md", "/moved/nowhere.md", 301);
        auto service = makeService();

        const FetchResult arrived = fetch(*service, m_server.url("/moved/start.md"));
        QCOMPARE(arrived.content, "# Arrived\n");
        // The result keeps the address that was asked for, not the target. Relative links in the
        // document are therefore resolved against /moved/start.md.
        QCOMPARE(arrived.url, m_server.url("/moved/start.md"));

        const FetchResult gone = fetch(*service, m_server.url("/moved/gone.md"));
        QCOMPARE(gone.content, getErrorMarkdown("Failed to load content", "Server returned status code 404"));
        QCOMPARE(gone.url, m_server.url("/moved/gone.md"));
    }

    // The answer is due after 3000 ms and the limit is 2000 ms, so the timeout wins by a second.
    // The context lives to the end of the test and the callback counts its calls, so a second
    // delivery would be seen.
    void slowAnswerTimesOutOnceAndTheLateReplyIsIgnored() {
        TestHttpServer::Route slow = routeOf(200, "text/markdown", "# Late\n");
        slow.delayMs = 3000;
        m_server.route("/slow.md", slow);
        auto service = makeService();
        service->setRequestTimeoutMs(2000);

        const QString address = m_server.url("/slow.md");
        QObject context;
        QList<FetchResult> results;
        service->fetchContent(address, std::nullopt, &context, [&](const FetchResult& r) { results.append(r); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first().content,
                 getErrorMarkdown("Request Timed Out", "The request to " + address +
                                                           " took too long to complete.\n\nTechnical details: "
                                                           "Request timed out after 2 seconds"));
        QCOMPARE(results.first().url, address);
        // The timeout comes about 2 seconds after the request, so waiting 1.5 more reaches 3.5
        // seconds and passes the moment of the late answer. Without this wait the count below
        // would prove nothing.
        QTest::qWait(1500); // past the server's late answer
        QCOMPARE(results.size(), 1);
    }

    void refusedConnectionIsANetworkError() {
        const QString address = expand("http://127.0.0.1:{dead}/doc.md");
        auto service = makeService();
        const FetchResult result = fetch(*service, address);
        // The line of ten blanks inside the message is part of the page and is compared exactly.
        // The last line carries the short system reason without the address, which already stands
        // at the top.
        QCOMPARE(result.content,
                 getErrorMarkdown("Network Error",
                                  "Could not connect to " + address +
                                      "\n          \nPossible causes:\n- No internet connection\n- The site may "
                                      "be down\n- Network permissions may be needed\n\nTechnical details: "
                                      "Connection refused"));
        QCOMPARE(result.isMarkdown, true);
        QCOMPARE(result.contentType, "text/markdown");
        QCOMPARE(result.url, address);
    }

    void oversizedBodyIsNotRead_data() {
        QTest::addColumn<TestHttpServer::Route>("route");
        // This body has no end, so the limit must be applied while data arrives. A service that
        // waited for the whole body first would run until the fetch helper gives up after 30
        // seconds.
        TestHttpServer::Route endless = routeOf(200, "text/markdown", "# Endless\n");
        endless.endless = true;
        QTest::newRow("endless body") << endless;
        // 300 * 1024 is 307200 bytes, above the limit of 262144 that the test sets, but finite.
        QTest::newRow("declared length over the cap") << routeOf(200, "text/markdown", QByteArray(300 * 1024, 'x'));
    }

    void oversizedBodyIsNotRead() {
        QFETCH(TestHttpServer::Route, route);
        const QString path = "/big/" + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        m_server.route(path, route);
        auto service = makeService();
        // A small limit keeps the test quick. 256 * 1024 is 262144, the number that must appear in
        // the message, so the page is shown to name the limit in force and not a fixed one.
        service->setMaxBodyBytes(256 * 1024);
        const FetchResult result = fetch(*service, m_server.url(path));
        QCOMPARE(result.content, getErrorMarkdown("Error fetching content",
                                                  "The document is too large to show (more than 262144 bytes)"));
    }

    // --- Dispatch -----------------------------------------------------------

    void dispatch_data() {
        // Each row gives an address and the page it is opened from, and expects the final address
        // and the title. The final address shows which branch took the request; the title shows
        // that the content really came from there.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");   // of the delivered document or error page
        QTest::addColumn<QString>("details"); // expected in an error page's details

        const QString welcome = "asset://assets/markdown/welcome.md";
        const QString sample = "asset://assets/markdown/sample.md";
        const QString aboutMarkdown = "asset://assets/markdown/about_markdown.md";

        // Built-in pages come first, whatever the base.
        QTest::newRow("about:blank") << "about:blank"
                                     << "{web}/docs/page.md"
                                     << "about:blank"
                                     << "Blank Page"
                                     << "";
        QTest::newRow("about:markdown") << "about:markdown"
                                        << "file:///x/y.md" << aboutMarkdown << "About Markdown"
                                        << "";
        // Anything after "about:markdown" is accepted and dropped from the final address.
        // about:blank is stricter: in the next row one trailing blank makes it an unsupported
        // protocol.
        QTest::newRow("about:markdown with a tail")
            << "about:markdown#lists" << noBase << aboutMarkdown << "About Markdown"
            << "";
        QTest::newRow("about:blank with a blank") << "about:blank " << noBase << "about:blank "
                                                  << "Unsupported Protocol"
                                                  << "The protocol in \"about:blank \" is not supported.";
        QTest::newRow("other about page") << "about:config" << noBase << "about:config"
                                          << "Unsupported Protocol"
                                          << "The protocol in \"about:config\" is not supported.";
        // The name after the colon is looked up among the packaged documents, and the final
        // address is the asset address. Links in the page then resolve like those of any packaged
        // document.
        QTest::newRow("quorlin page") << "quorlin:welcome"
                                      << "{web}/docs/page.md" << welcome << "Welcome to Quorlin!"
                                      << "";
        // For a missing page the address stays as typed and is not rewritten to an asset address,
        // and the message names just the part after the colon. With nothing after the colon the
        // name in the message is empty.
        QTest::newRow("missing quorlin page") << "quorlin:nothing" << noBase << "quorlin:nothing"
                                              << "Page Not Found"
                                              << "The quorlin: page \"nothing\" does not exist.";
        QTest::newRow("quorlin: alone") << "quorlin:" << noBase << "quorlin:"
                                        << "Page Not Found"
                                        << "The quorlin: page \"\" does not exist.";

        // Packaged documents.
        QTest::newRow("asset, bare name") << "asset://welcome.md" << noBase << welcome << "Welcome to Quorlin!"
                                          << "";
        QTest::newRow("asset, full path") << welcome << noBase << welcome << "Welcome to Quorlin!"
                                          << "";
        // The expected details stop after "Error: " because the reason that follows is not fixed
        // by the test; the comparison only asks whether the text is contained.
        QTest::newRow("missing asset") << "asset://missing.md" << noBase << "asset://assets/markdown/missing.md"
                                       << "Asset Not Found"
                                       << "Could not load the asset: assets/markdown/missing.md\n\nError: ";
        QTest::newRow("asset folder") << "asset://assets/markdown" << noBase << "asset://assets/markdown"
                                      << "Asset Not Found"
                                      << "Could not load the asset: assets/markdown\n\nError: ";
        // Without a base, a bare Markdown name means a packaged document. An about: base gives no
        // folder to resolve against either, so the next row behaves the same.
        QTest::newRow("bare name, no base") << "sample.md" << noBase << sample << "A Sample Document"
                                            << "";
        QTest::newRow("bare name, about base") << "sample.md"
                                               << "about:blank" << sample << "A Sample Document"
                                               << "";
        QTest::newRow("relative to an asset") << "sample.md" << welcome << sample << "A Sample Document"
                                              << "";
        QTest::newRow("relative to an asset, missing") << "intro.md" << welcome << "asset://assets/markdown/intro.md"
                                                       << "Asset Not Found"
                                                       << "assets/markdown/intro.md";
        // The base's folder is assets/markdown, so the joined path is
        // assets/markdown/../markdown/sample.md. Removing the dot segments brings it back to
        // assets/markdown/sample.md.
        QTest::newRow("relative to an asset, dot-dot")
            << "../markdown/sample.md" << welcome << sample << "A Sample Document"
            << "";

        // Local files.
        QTest::newRow("file address") << "file://{dir}/notes/a.md" << noBase << "file://{dir}/notes/a.md"
                                      << "Note A"
                                      << "";
        QTest::newRow("relative to a file") << "b.md"
                                            << "file://{dir}/notes/a.md"
                                            << "file://{dir}/notes/b.md"
                                            << "Note B"
                                            << "";
        QTest::newRow("absolute path") << "{dir}/notes/a.md" << noBase << "file://{dir}/notes/a.md"
                                       << "Note A"
                                       << "";
        // Without a scheme nothing is taken for a web address, even when it looks like a host
        // name. It is treated as a relative path, and as no such file exists the error names the
        // candidate in the documents folder.
        QTest::newRow("host name without scheme is a file")
            << "www.example.org" << noBase << "file://{docs}/www.example.org"
            << "File Not Found"
            << "The file does not exist: {docs}/www.example.org";
        QTest::newRow("host and path without scheme is a file")
            << "example.org/notes.md" << noBase << "file://{docs}/example.org/notes.md"
            << "File Not Found"
            << "";

        // Web addresses and resolution against a web base.
        QTest::newRow("web address") << "{web}/docs/page.md" << noBase << "{web}/docs/page.md"
                                     << "Docs Page"
                                     << "";
        // The scheme is recognised in any case and comes back in lower case. {web} cannot be used
        // here since it brings its own scheme, hence the separate placeholder for the port.
        QTest::newRow("scheme in capitals")
            << "HTTP://127.0.0.1:{web-port}/docs/page.md" << noBase << "{web}/docs/page.md"
            << "Docs Page"
            << "";
        // The same name as in the packaged rows, but with a web base. The base decides, so the
        // page comes from the server and its title is "Web Sample".
        QTest::newRow("bare name against a web page") << "sample.md"
                                                      << "{web}/docs/page.md"
                                                      << "{web}/docs/sample.md"
                                                      << "Web Sample"
                                                      << "";
        // Only the path of the base is replaced; its query and fragment stay. From
        // /docs/page.md?x=1#top the link guide/intro.md leads to /docs/guide/intro.md?x=1#top,
        // unlike the standard rules for URLs, which would drop both.
        QTest::newRow("keeps the base's query and fragment") << "guide/intro.md"
                                                             << "{web}/docs/page.md?x=1#top"
                                                             << "{web}/docs/guide/intro.md?x=1#top"
                                                             << "Web Intro"
                                                             << "";
        // The last segment of the base, "docs", is kept as a folder although no slash follows,
        // while "page.md" in the row above was replaced. Standard resolution would have given
        // /guide/intro.md.
        QTest::newRow("web base naming a folder") << "guide/intro.md"
                                                  << "{web}/docs"
                                                  << "{web}/docs/guide/intro.md"
                                                  << "Web Intro"
                                                  << "";
        QTest::newRow("dot-slash against a folder") << "./guide/intro.md"
                                                    << "{web}/docs/"
                                                    << "{web}/docs/guide/intro.md"
                                                    << "Web Intro"
                                                    << "";
        QTest::newRow("root-relative") << "/top.md"
                                       << "{web}/docs/page.md"
                                       << "{web}/top.md"
                                       << "Web Top"
                                       << "";
        QTest::newRow("dot segments removed") << "../top.md"
                                              << "{web}/docs/page.md"
                                              << "{web}/top.md"
                                              << "Web Top"
                                              << "";
        // The server answered, so the failure is final and the address stays as resolved. Only a
        // failed connection leads to a second try, see
        // relativeWebAddressRetriedOnTheSchemeAndHost.
        QTest::newRow("status is not retried") << "absent.md"
                                               << "{web}/docs/page.md"
                                               << "{web}/docs/absent.md"
                                               << "Failed to load content"
                                               << "Server returned status code 404";

        // Addresses that cannot be loaded.
        QTest::newRow("single word") << "localhost" << noBase << "localhost"
                                     << "Error fetching content"
                                     << "Cannot determine URL format for: localhost";
        QTest::newRow("absolute path without a dot") << "/nonexistent/readme" << noBase << "/nonexistent/readme"
                                                     << "Error fetching content"
                                                     << "Cannot determine URL format for: /nonexistent/readme";
        QTest::newRow("scheme and anchor only") << "custom://#top" << noBase << "custom://#top"
                                                << "Error fetching content"
                                                << "URL contains only a scheme and an anchor, no host";
        QTest::newRow("no host") << "myscheme:///path.md" << noBase << "myscheme:///path.md"
                                 << "Error fetching content"
                                 << "No host specified in URI myscheme:///path.md";
        QTest::newRow("http without host") << "http://" << noBase << "http://"
                                           << "Error fetching content"
                                           << "No host specified in URI http://";
        QTest::newRow("ftp is not fetched") << "ftp://127.0.0.1/x.md" << noBase << "ftp://127.0.0.1/x.md"
                                            << "Error fetching content"
                                            << "ftp";
        // QNetworkAccessManager can open qrc addresses itself, so it cannot be left to reject
        // them. The path even names a packaged document, and the row still expects an error that
        // names the scheme.
        QTest::newRow("only http and https are fetched")
            << "qrc://127.0.0.1/assets/markdown/welcome.md" << noBase << "qrc://127.0.0.1/assets/markdown/welcome.md"
            << "Error fetching content"
            << "qrc";
    }

    void dispatch() {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QFETCH(QString, title);
        QFETCH(QString, details);
        // {web-port} is filled in first and expand does the rest. The noBase marker contains no
        // placeholder and passes through unchanged, so baseOf can still recognise it afterwards.
        auto expandAll = [this](QString text) {
            return expand(text.replace("{web-port}", QString::number(m_server.port())));
        };
        auto service = makeService();
        const FetchResult result = fetch(*service, expandAll(address), baseOf(expandAll(base)));
        QCOMPARE(result.url, expandAll(url));
        QCOMPARE(extractTitle(result.content), title);
        // For rows without details this holds trivially, as the empty text is contained in any
        // other. The checks of address and title carry those rows.
        QVERIFY2(detailsOf(result.content).contains(expandAll(details)), qPrintable(result.content));
        QVERIFY(result.isMarkdown);
        QCOMPARE(result.contentType, "text/markdown");
    }

    void relativeWebAddressRetriedOnTheSchemeAndHost() {
        // The second try drops the base's port, so it can only be watched with a
        // server on port 80 of 127.0.0.1.
        TestHttpServer port80;
        // Port 80 usually needs privileges and may be in use, so a failure to listen skips the
        // test instead of failing it.
        if (!port80.listen(80))
            QSKIP("port 80 of 127.0.0.1 is not available");
        port80.serve("/docs/retry.md", "# Found On Retry\n");
        auto service = makeService();
        const FetchResult result = fetch(*service, "retry.md", expand("http://127.0.0.1:{dead}/docs/page.md?q=1"));
        QCOMPARE(result.content, "# Found On Retry\n");
        QCOMPARE(result.url, "http://127.0.0.1/docs/retry.md");
        // The list of requests shows that the server was asked once, and for the path without the
        // query.
        QCOMPARE(port80.requests(), QStringList{"/docs/retry.md"});

        // An answer with a status code is final: no second try.
        const FetchResult absent = fetch(*service, "absent.md", m_server.url("/docs/page.md"));
        QCOMPARE(extractTitle(absent.content), "Failed to load content");
        // The 404 came from the main server. Had the service tried again without the port, this
        // server would now have a second request in its list.
        QCOMPARE(port80.requests().size(), 1);
    }

    // --- Local files --------------------------------------------------------

    void localFiles_data() {
        const QByteArray longHtml = "<html><head></head><body>" + QByteArray(100, 'x') + "</body></html>";
        // The files are created by the test function from this column. Rows for missing files
        // leave it empty, so nothing is written and the path stays absent.
        QTest::addColumn<QString>("name"); // created under the temporary folder unless empty
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("content"); // the expected text, or the error page's details
        QTest::addColumn<QString>("errorTitle");
        QTest::addColumn<bool>("isMarkdown");
        QTest::addColumn<QString>("contentType");

        QTest::newRow("markdown file") << "files/doc.md" << QByteArray("# Doc\n") << "file://{dir}/files/doc.md"
                                       << "file://{dir}/files/doc.md"
                                       << "# Doc\n"
                                       << "" << true << "text/markdown";
        QTest::newRow("capital suffix") << "files/UPPER.MD" << QByteArray("# Up") << "{dir}/files/UPPER.MD"
                                        << "file://{dir}/files/UPPER.MD"
                                        << "# Up"
                                        << "" << true << "text/markdown";
        QTest::newRow(".markdown suffix") << "files/long.markdown" << QByteArray("x") << "{dir}/files/long.markdown"
                                          << "file://{dir}/files/long.markdown"
                                          << "x"
                                          << "" << true << "text/markdown";
        QTest::newRow("text file") << "files/notes.txt" << QByteArray("# Notes") << "{dir}/files/notes.txt"
                                   << "file://{dir}/files/notes.txt"
                                   << "# Notes"
                                   << "" << true << "text/plain";
        // The suffix fixes the content type and the content check fixes isMarkdown, so the two can
        // differ: the type is text/plain, yet the long HTML body is not taken for Markdown.
        QTest::newRow("html in a text file")
            << "files/page.txt" << longHtml << "{dir}/files/page.txt"
            << "file://{dir}/files/page.txt" << QString::fromLatin1(longHtml) << "" << false << "text/plain";
        QTest::newRow("utf-8 text") << "files/grüße.md" << QString::fromUtf8("# Grüße ✓").toUtf8()
                                    << QString::fromUtf8("{dir}/files/grüße.md")
                                    << QString::fromUtf8("file://{dir}/files/grüße.md")
                                    << QString::fromUtf8("# Grüße ✓") << "" << true << "text/markdown";
        // File addresses are used as raw paths, not as encoded URLs. The file on disk really has
        // "%20" in its name; decoding the address would look for a name with a blank and miss it.
        QTest::newRow("percent escape taken literally")
            << "files/with%20blank.md" << QByteArray("# Literal") << "file://{dir}/files/with%20blank.md"
            << "file://{dir}/files/with%20blank.md"
            << "# Literal"
            << "" << true << "text/markdown";
        QTest::newRow("relative file address") << "Documents/rel/r.md" << QByteArray("# Rel") << "file://rel/r.md"
                                               << "file://{docs}/rel/r.md"
                                               << "# Rel"
                                               << "" << true << "text/markdown";
        QTest::newRow("missing file") << "" << QByteArray() << "file://{dir}/files/none.md"
                                      << "file://{dir}/files/none.md"
                                      << "The file does not exist: {dir}/files/none.md"
                                      << "File Not Found" << true << "text/markdown";
        // The trailing slash marks the path as a folder, so the message speaks of a folder
        // although nothing exists there to be examined.
        QTest::newRow("missing folder") << "" << QByteArray() << "file://{dir}/gone/"
                                        << "file://{dir}/gone/"
                                        << "The folder does not exist: {dir}/gone/"
                                        << "File Not Found" << true << "text/markdown";
        QTest::newRow("Markdown by a rarer name") << "files/old.mdown" << QByteArray("x") << "{dir}/files/old.mdown"
                                                  << "file://{dir}/files/old.mdown"
                                                  << "x"
                                                  << "" << true << "text/markdown";
        // FC and DF are Latin-1 letters and not valid UTF-8. Files must be UTF-8, so this is an
        // error, whereas a web body without a charset would be read as Latin-1.
        QTest::newRow("not utf-8") << "files/latin.md" << QByteArray("# Gr\xfc\xdf") << "{dir}/files/latin.md"
                                   << "file://{dir}/files/latin.md"
                                   << "Could not read file: {dir}/files/latin.md\n\nError: "
                                   << "File System Error" << true << "text/markdown";
        // The three bytes EF BB BF are removed before the text is delivered. If they stayed, the
        // hash would not be the first character of its line and the heading would be lost.
        QTest::newRow("byte order mark dropped")
            << "files/bom.md" << QByteArray("\xEF\xBB\xBF# Marked") << "{dir}/files/bom.md"
            << "file://{dir}/files/bom.md"
            << "# Marked"
            << "" << true << "text/markdown";
        // C3 opens a two-byte character that never comes to its second byte. A decoder that keeps
        // incomplete input for later must still report it at the end of the file.
        QTest::newRow("ends inside a character") << "files/cut.md" << QByteArray("# Gr\xC3") << "{dir}/files/cut.md"
                                                 << "file://{dir}/files/cut.md"
                                                 << "Could not read file: {dir}/files/cut.md\n\nError: "
                                                 << "File System Error" << true << "text/markdown";
    }

    void localFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, address);
        QFETCH(QString, url);
        QFETCH(QString, content);
        QFETCH(QString, errorTitle);
        QFETCH(bool, isMarkdown);
        QFETCH(QString, contentType);
        if (!name.isEmpty())
            writeFile(m_dir.filePath(name), bytes);

        auto service = makeService();
        const FetchResult result = fetch(*service, expand(address));
        if (errorTitle.isEmpty()) {
            QCOMPARE(result.content, content);
        } else {
            QCOMPARE(extractTitle(result.content), errorTitle);
            // The expected details are the start of the message, up to the point where the reason
            // begins; they must stand at the very front of the block.
            QVERIFY2(detailsOf(result.content).startsWith(expand(content)), qPrintable(result.content));
        }
        QCOMPARE(result.isMarkdown, isMarkdown);
        QCOMPARE(result.contentType, contentType);
        QCOMPARE(result.url, expand(url));
    }

    void specialFilesAreNamed_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        // Opening a FIFO for reading waits until someone writes to it, so the service must
        // recognise the kind of file before it opens it. /dev/zero in the next row would deliver
        // bytes without end.
        QTest::newRow("fifo") << "{dir}/pipe.md"
                              << "a FIFO (named pipe)";
        QTest::newRow("character device") << "/dev/zero"
                                          << "a character device";
    }

    void specialFilesAreNamed() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        path.replace("{dir}", m_dir.path());
        if (path.endsWith("pipe.md")) {
            // mkfifo fails if the name is taken, so any earlier entry is removed first. The device
            // row needs no preparation, as the system provides it.
            QFile::remove(path);
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        auto service = makeService();
        const FetchResult result = fetch(*service, "file://" + path);
        QCOMPARE(extractTitle(result.content), "Error Loading File");
        QVERIFY2(detailsOf(result.content).contains("This is not a regular file but " + kind),
                 qPrintable(result.content));
        QCOMPARE(result.url, "file://" + path);
    }

    void oversizedFileIsNotRead() {
        const QString path = m_dir.filePath("files/big.md");
        // 6 bytes of heading and 2000 more make 2006, about twice the limit of 1000 set below.
        writeFile(path, "# Big\n" + QByteArray(2000, 'x'));
        auto service = makeService();
        service->setMaxBodyBytes(1000);
        const FetchResult result = fetch(*service, path);
        QCOMPARE(result.content,
                 getErrorMarkdown("Error Loading File", "Could not load file: " + path +
                                                            "\n\nError: The document is too large to show (more than "
                                                            "1000 bytes)"));
        QCOMPARE(result.url, "file://" + path);
    }

    // A long Markdown file gives its start before the whole, once; the start
    // never ends inside a character.
    void longFileGivesItsStartFirst_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<int>("expectedStart"); // bytes, -1 for no start
        // The sizes come from the loader's own constants, so the rows stay on the edges if those
        // change. longSize is one byte over the threshold, the smallest file that gets an early
        // start; the last row has exactly the threshold and gets none.
        const int start = int(LocalFileLoader::startBytes);
        const int longSize = int(LocalFileLoader::startAfterBytes) + 1;
        QTest::newRow("long Markdown") << "long.md" << longSize << -1 << start;
        // The two-byte character occupies the bytes start - 1 and start, so a cut after start
        // bytes would split it. The early text must then end before it, at start - 1 bytes.
        QTest::newRow("character across the start's end") << "cut.markdown" << longSize << start - 1 << start - 1;
        // Four bytes from start - 3 to start: three would fit and the last would not. The cut has
        // to go back over all three, not just one.
        QTest::newRow("four-byte character across it") << "cut4.md" << longSize << start - 3 << start - 3;
        QTest::newRow("not Markdown by name") << "long.txt" << longSize << -1 << -1;
        QTest::newRow("not long") << "short.md" << int(LocalFileLoader::startAfterBytes) << -1 << -1;
    }
    void longFileGivesItsStartFirst() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, cutAt);
        QFETCH(int, expectedStart);
        QByteArray bytes(size, 'a');
        if (cutAt >= 0) {
            const QByteArray wide = name.startsWith("cut4") ? QByteArray("\xF0\x9F\x93\x9C") : QByteArray("\xC3\xA9");
            // Replaces as many bytes as it inserts, so the file keeps its size and stays on the
            // intended side of the threshold.
            bytes.replace(cutAt, wide.size(), wide);
        }
        const QString path = m_dir.filePath("files/" + name);
        writeFile(path, bytes);
        auto service = makeService();
        QObject context;
        QStringList events;
        QByteArray start;
        QByteArray whole;
        service->fetchContent(
            "file://" + path, std::nullopt, &context,
            [&](const FetchResult& result) {
                events << "whole";
                whole = result.content;
            },
            [&](const QByteArray& text) {
                events << "start";
                start = text;
            });
        // Waits for the whole document, not for the first event, since the start comes earlier.
        // The callbacks hold references to locals, which is sound because the context is local too
        // and nothing is delivered after it is gone.
        QVERIFY(QTest::qWaitFor([&] { return events.size() >= 1 && events.last().startsWith("whole"); }, 30000));
        QCOMPARE(whole, bytes);
        if (expectedStart < 0) {
            QCOMPARE(events, QStringList{"whole"});
            return;
        }
        // Comparing the full list checks the order and also that each of the two came just once.
        QCOMPARE(events, (QStringList{"start", "whole"}));
        QCOMPARE(start, bytes.left(expectedStart));
    }

    void dotSegments_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Traced: "./" changes nothing, the first ".." removes c, the second removes b, and g is
        // added to what is left, which gives /a/g.
        QTest::newRow("up and back") << "/a/b/c/./../../g"
                                     << "/a/g";
        QTest::newRow("relative") << "mid/content=5/../6"
                                  << "mid/6";
        // Two levels up reach the root and the third has nothing left to remove. It is dropped, so
        // the path cannot climb out.
        QTest::newRow("above the root") << "/a/b/../../../x"
                                        << "/x";
        // A dot segment at the end stands for the folder itself, so the result keeps a trailing
        // slash. The same goes for ".." in the next row.
        QTest::newRow("trailing dot") << "/a/."
                                      << "/a/";
        QTest::newRow("trailing dot-dot") << "/a/b/.."
                                          << "/a/";
        // A relative path has no root, yet leading ".." segments are dropped there as well instead
        // of being kept for a later join.
        QTest::newRow("leading dot-dots dropped") << "../../x"
                                                  << "x";
        QTest::newRow("only dots") << "."
                                   << "";
        // 600001 characters. A removal that recursed per segment or copied the rest of the path
        // each time would overflow the stack or take far too long; the last row does the same for
        // segments that are first collected and then removed.
        QTest::newRow("many thousand levels up") << QString("../").repeated(200000) + "x"
                                                 << "x";
        QTest::newRow("many thousand down and up")
            << QString("/a").repeated(100000) + QString("/..").repeated(100000) << "/";
    }
    void dotSegments() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(removeDotSegments(path), expected);
    }

    void fileWithoutAReportedSizeIsReadToTheCap() {
        // Files of /proc report size 0 but have content.
        const QString path = "/proc/self/status";
        if (!QFileInfo(path).isFile())
            QSKIP("no /proc here");
        auto service = makeService();
        const FetchResult whole = fetch(*service, "file://" + path);
        // The content must be there although the reported size is 0, so the loader may not take
        // the size for the amount to read.
        QVERIFY2(whole.content.startsWith("Name:"), qPrintable(whole.content));
        QCOMPARE(whole.contentType, "text/plain");

        // With a reported size of 0 a check of the size alone would let the file pass. The limit
        // must also hold for the bytes actually read. The change applies to the next fetch of the
        // same service.
        service->setMaxBodyBytes(16);
        const FetchResult capped = fetch(*service, "file://" + path);
        QCOMPARE(extractTitle(capped.content), "Error Loading File");
    }

    void unreadableFileIsPermissionDenied() {
        // Run as an unprivileged user: root reads any file whatever its mode.
        const QByteArray unprivilegedFile = qgetenv("QUORLIN_UNREADABLE_FILE");
        // Three cases meet here. Root without the variable prepares a file and starts the child;
        // the child finds the variable and opens that file; an ordinary user has neither and
        // prepares the file itself further down.
        if (geteuid() == 0 && unprivilegedFile.isEmpty()) {
            // The folder lies directly under /tmp because the way to m_dir is closed to the child:
            // QTemporaryDir creates folders for their owner only. For the same reason this one is
            // opened to others just below.
            QTemporaryDir dir("/tmp/quorlin-permission-XXXXXX");
            QVERIFY(dir.isValid());
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
            const QString path = dir.filePath("secret.md");
            writeFile(path, "# Secret\n");
            // Takes away all rights after the content is written; the other way round the file
            // could not be opened for writing by an ordinary user.
            QFile::setPermissions(path, {});

            const AsNobody run =
                runAsNobody("unreadableFileIsPermissionDenied", "QUORLIN_UNREADABLE_FILE", path, dir.path());
            // Must come before the check of passed, which is false for a skipped run as well.
            if (!run.skipped.isEmpty())
                QSKIP(qPrintable(run.skipped));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }

        QString path = QString::fromLocal8Bit(unprivilegedFile);
        if (path.isEmpty()) {
            path = m_dir.filePath("files/secret.md");
            writeFile(path, "# Secret\n");
            QFile::setPermissions(path, {});
        }
        auto service = makeService();
        const FetchResult result = fetch(*service, "file://" + path);
        QCOMPARE(result.content, getErrorMarkdown("Permission Denied", permissionDetails.arg(path)));
        QCOMPARE(result.isMarkdown, true);
        QCOMPARE(result.contentType, "text/markdown");
        QCOMPARE(result.url, "file://" + path);
    }

    // --- Folders ------------------------------------------------------------

    // Which names are documents: the rule the loader, folder pages, link
    // colours, drops and the file dialog share.
    void documentFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<bool>("document");
        // Each row gives a name and two answers: whether it is Markdown, and whether it is a
        // document at all. Text files are the case where the two differ. Whole paths and file
        // addresses are accepted too, as only the last part of the name counts.
        QTest::newRow("md") << "notes.md" << true << true;
        QTest::newRow("any case") << "/home/a/README.MD" << true << true;
        QTest::newRow("markdown") << "a.Markdown" << true << true;
        QTest::newRow("the rarer suffixes") << "a.mdown" << true << true;
        QTest::newRow("mkd") << "file:///x/a.mkd" << true << true;
        QTest::newRow("mkdn and mdwn") << "a.mkdn" << true << true;
        QTest::newRow("text") << "a.txt" << false << true;
        QTest::newRow("text in full") << "a.TEXT" << false << true;
        // The name needs something before the dot. ".md" is a hidden file without a suffix, and
        // the next row shows that a folder in front does not change this.
        QTest::newRow("only a suffix: hidden") << ".md" << false << false;
        QTest::newRow("hidden in a folder") << "/x/.txt" << false << false;
        QTest::newRow("mdx is not Markdown") << "a.mdx" << false << false;
        QTest::newRow("suffix inside") << "a.md.png" << false << false;
        QTest::newRow("no dot") << "amd" << false << false;
    }
    void documentFileNames() {
        QFETCH(QString, name);
        QFETCH(bool, markdown);
        QFETCH(bool, document);
        QCOMPARE(isMarkdownFileName(name), markdown);
        QCOMPARE(isDocumentFileName(name), document);
        if (document) {
            // The pattern is derived from the name, so "/home/a/README.MD" gives "*.md". This ties
            // the list used for filtering files to the two functions: a suffix added to one and
            // not the other fails here.
            const QString suffix = name.mid(name.lastIndexOf(u'.')).toLower();
            QVERIFY(documentFileNamePatterns().contains(u'*' + suffix));
        }
    }

    // A folder is a page of its documents: subfolders first, then Markdown and
    // text files, in natural order whatever the case, hidden entries and other
    // files left out, its README below; every link opens what it names.
    void folderPageListsAndLinksItsDocuments() {
        const QString root = m_dir.filePath("shelf");
        writeFile(root + "/chapters/one.md", "# One\n");
        // Empty folders, chosen to show the order: plain text order would put "b 10" before "b 9"
        // and the capital Z before both. ".git" must not appear.
        for (const char* folder : {"Zeta", "b 10", "b 9", ".git"})
            QVERIFY(QDir().mkpath(root + "/" + folder));
        writeFile(root + "/guide 10.md", "# Ten\n");
        writeFile(root + "/Guide 2.md", "# Two\n");
        writeFile(root + "/alpha.markdown", "# Alpha\n");
        writeFile(root + "/notes.txt", "Notes");
        // The name holds characters that mean something in Markdown, in HTML and in a table row.
        // It must survive as link text and as link target.
        writeFile(root + "/odd & <name> [x] | #.md", "# Odd\n");
        writeFile(root + "/picture.png", "not a document");
        writeFile(root + "/.hidden.md", "# Hidden\n");
        // a link to nothing is no document, and no failure of the folder
        QVERIFY(QFile::link(root + "/gone.md", root + "/dangling.md"));
        // The README brings front matter and a relative link. The front matter must not show on
        // the page, and the link must still work although the text now stands on the folder's
        // page.
        writeFile(root + "/README.md",
                  "---\ntitle: front matter\n---\n# Read me\n\nSee [chapter one](chapters/one.md).\n");

        auto service = makeService();
        // a path without the "/" of a folder, as the command line gives it
        const FetchResult page = fetch(*service, root);
        // The address gains the trailing slash. Relative links on the page depend on it: without
        // the slash the last part, "shelf", could be taken for a file and replaced.
        QCOMPARE(page.url, "file://" + root + "/");
        QCOMPARE(page.isMarkdown, true);
        QCOMPARE(page.contentType, "text/markdown");
        QCOMPARE(extractTitle(page.content), "shelf");
        QVERIFY(!page.content.contains("Hidden") && !page.content.contains(".git") && !page.content.contains("png"));
        // notes.txt holds "Notes" and is the only document of 5 bytes, so this cell shows that
        // sizes are listed and counted in bytes.
        QVERIFY(page.content.contains("| 5 bytes |"));
        // Folders: b 9, b 10, chapters and Zeta. Documents: the two guides, alpha, notes, odd and
        // README. The one other file is picture.png; the hidden entries and the dangling link are
        // in none of the counts.
        QVERIFY(page.content.contains("4 folders, 6 documents; 1 other file is not listed."));
        QVERIFY2(!page.content.contains("front matter"), page.content.constData());

        // The page is run through the real document builder, so the links are tested as a reader
        // would get them, after all escaping has been undone.
        const MarkdownDocument built =
            buildMarkdownDocument(page.content, page.url, {}, DocumentStyle::fromPalette(QPalette()));
        struct Expected {
            QString text, address, url, title;
        };
        const QString at = "file://" + root + "/";
        // In the order of the page: the parent, the folders, the documents, then the README's own
        // link. Numbers compare by value and letters without case, hence "Guide 2" before "guide
        // 10". notes.txt has no heading, so its title is the fallback "Page".
        const std::vector<Expected> expected{
            {"Parent folder", "file://" + m_dir.path() + "/", "file://" + m_dir.path() + "/",
             QDir(m_dir.path()).dirName()},
            {"b 9/", at + "b 9/", at + "b 9/", "b 9"},
            {"b 10/", at + "b 10/", at + "b 10/", "b 10"},
            {"chapters/", at + "chapters/", at + "chapters/", "chapters"},
            {"Zeta/", at + "Zeta/", at + "Zeta/", "Zeta"},
            {"alpha.markdown", at + "alpha.markdown", at + "alpha.markdown", "Alpha"},
            {"Guide 2.md", at + "Guide 2.md", at + "Guide 2.md", "Two"},
            {"guide 10.md", at + "guide 10.md", at + "guide 10.md", "Ten"},
            {"notes.txt", at + "notes.txt", at + "notes.txt", "Page"},
            {"odd & <name> [x] | #.md", at + "odd & <name> [x] | #.md", at + "odd & <name> [x] | #.md", "Odd"},
            {"README.md", at + "README.md", at + "README.md", "Read me"},
            // the README's own relative link leads into the folder
            {"chapter one", "chapters/one.md", at + "chapters/one.md", "One"},
        };
        // Must come before the loop, which uses the index of the expected list on the links and
        // would run past their end if some were missing.
        QCOMPARE(built.links.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const LinkSpan& link = built.links[i];
            QCOMPARE(link.text, expected[i].text);
            QCOMPARE(link.address, expected[i].address);
            // blue as Markdown, folders too; a text file is red as any other file
            const LinkType type = link.text.endsWith(".txt") ? LinkType::external : LinkType::markdown;
            QCOMPARE(int(link.type), int(type));
            // opened as a link on the page: the page's address is the base
            const FetchResult opened = fetch(*service, link.address, page.url);
            // Each link is really opened, with the page as its base. The absolute addresses ignore
            // the base, while chapters/one.md needs it to arrive at the file in the folder.
            QCOMPARE(opened.url, expected[i].url);
            QCOMPARE(extractTitle(opened.content), expected[i].title);
        }
        // the README is shown below the listing
        QCOMPARE(built.headings.size(), size_t(2));
        // One table, the listing, and the last of the two headings, the README's, stands after its
        // end. The size is tested first so that front() is not called on an empty list.
        QVERIFY(built.tables.size() == 1 && built.headings.back().position > built.tables.front().end);

        // an empty folder says so; the root has no parent
        const FetchResult empty = fetch(*service, "file://" + root + "/Zeta/");
        QVERIFY(empty.content.contains("0 folders, 0 documents."));
        const FetchResult top = fetch(*service, "file:///");
        QCOMPARE(top.url, "file:///");
        QCOMPARE(extractTitle(top.content), "/");
        QVERIFY(!top.content.contains("Parent folder"));
    }

    void unreadableFolderIsPermissionDenied() {
        // Run as an unprivileged user: root reads any folder whatever its mode.
        const QByteArray unprivilegedFolder = qgetenv("QUORLIN_UNREADABLE_FOLDER");
        // The same three cases as in unreadableFileIsPermissionDenied: root prepares the folder
        // and starts the child, the child gets its path from the variable, and an ordinary user
        // locks a folder of its own.
        if (geteuid() == 0 && unprivilegedFolder.isEmpty()) {
            QTemporaryDir dir("/tmp/quorlin-permission-XXXXXX");
            QVERIFY(dir.isValid());
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
            const QString path = dir.filePath("locked");
            writeFile(path + "/inside.md", "# Inside\n");
            QFile::setPermissions(path, {});
            // Gives the owner the rights back however the block is left, also through a failed
            // QVERIFY2 or a skip. It is declared after dir and so runs before dir is destroyed,
            // which lets the removal look into the folder.
            const auto restore = qScopeGuard([&] {
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            });

            const AsNobody run =
                runAsNobody("unreadableFolderIsPermissionDenied", "QUORLIN_UNREADABLE_FOLDER", path, dir.path());
            if (!run.skipped.isEmpty())
                QSKIP(qPrintable(run.skipped));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }

        QString path = QString::fromLocal8Bit(unprivilegedFolder);
        // Empty unless this run locks the folder itself; the child must not try to change a folder
        // that belongs to the parent run. The guard's type has to be written out for the optional,
        // so it holds a std::function instead of a lambda.
        std::optional<QScopeGuard<std::function<void()>>> restore;
        if (path.isEmpty()) {
            path = m_dir.filePath("shut/locked");
            writeFile(path + "/inside.md", "# Inside\n");
            QFile::setPermissions(path, {});
            // Copies the path, so the guard does not depend on the variable staying unchanged
            // until the end of the test.
            restore.emplace([path] {
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            });
        }
        auto service = makeService();
        // listed in its parent like any folder...
        const FetchResult parent = fetch(*service, "file://" + QFileInfo(path).absolutePath() + "/");
        // Listing the parent must not need the right to read inside the child folder. The target
        // stands in angle brackets, which Markdown requires for addresses with blanks.
        QVERIFY2(parent.content.contains("[locked/](<file://" + path.toUtf8() + "/>)"), parent.content.constData());
        // ...and a clear page when opened
        const FetchResult result = fetch(*service, "file://" + path);
        // The folder was opened without a trailing slash, yet the message and the address carry
        // one: it is recognised as a folder before reading it fails.
        QCOMPARE(result.content, getErrorMarkdown("Permission Denied", "Permission denied: " + path + "/"));
        QCOMPARE(result.isMarkdown, true);
        QCOMPARE(result.url, "file://" + path + "/");
    }

    // --- Relative paths and the standard folders ----------------------------

    void relativePaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("createIn"); // "docs", "support", "cwd" or "" (nowhere)
        QTest::addColumn<QString>("resolved");
        // The name exists in both folders, and the documents folder must win. The rows use
        // different names, so files left over from one row cannot satisfy the search of another.
        QTest::newRow("documents first") << "both.md"
                                         << "docs+support"
                                         << "{docs}/both.md";
        QTest::newRow("then the support folder") << "sub/support-only.md"
                                                 << "support"
                                                 << "{dir}/Support/sub/support-only.md";
        QTest::newRow("then the current folder") << "cwd-only.md"
                                                 << "cwd"
                                                 << "{dir}/cwd/cwd-only.md";
        // When nothing is found the result is still a path and not a failure. The loader then
        // reports the missing file under the documents folder, where the reader would expect it.
        QTest::newRow("nowhere: the documents candidate") << "nowhere.md"
                                                          << ""
                                                          << "{docs}/nowhere.md";
        // The name is a folder in Documents and a file in Support. The search must ask for files
        // first in all places, or it would stop at the folder.
        QTest::newRow("a file wins over a folder") << "folder.md"
                                                   << "folder"
                                                   << "{dir}/Support/folder.md";
    }

    void relativePaths() {
        QFETCH(QString, name);
        QFETCH(QString, createIn);
        QFETCH(QString, resolved);
        // Tested by substring, so "docs+support" creates the file in both places. "folder" and
        // "cwd" are compared as whole words further down.
        if (createIn.contains("docs"))
            writeFile(m_docs + "/" + name, "x");
        if (createIn.contains("support"))
            writeFile(m_support + "/" + name, "x");
        if (createIn == "folder") {
            QDir().mkpath(m_docs + "/" + name);
            writeFile(m_support + "/" + name, "x");
        }
        const QString cwd = m_dir.filePath("cwd");
        QDir().mkpath(cwd);
        if (createIn == "cwd")
            writeFile(cwd + "/" + name, "x");
        const QString previous = QDir::currentPath();
        QDir::setCurrent(cwd);
        // The current folder belongs to the whole process. The guard puts it back even when a
        // comparison fails and returns early, so later tests do not resolve relative paths in the
        // wrong place.
        auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        auto service = makeService();
        QObject context;
        std::optional<QString> path;
        service->resolveRelativePath(name, &context, [&](const QString& p) { path = p; });
        QVERIFY(!path); // never inside the call
        QTRY_VERIFY(path.has_value());
        QCOMPARE(*path, expand(resolved));
    }

    void failedFolderLookup_data() {
        QTest::addColumn<bool>("documentsFound");
        QTest::addColumn<QStringList>("lookups");
        // The expected list of questions is part of the test: a failed documents lookup ends the
        // search at once, and the support folder is not asked for.
        QTest::newRow("support lookup fails") << true << QStringList{"documents", "support"};
        QTest::newRow("documents lookup fails: support not asked") << false << QStringList{"documents"};
    }

    void failedFolderLookup() {
        QFETCH(bool, documentsFound);
        QFETCH(QStringList, lookups);
        // Built by hand instead of with makeService, because this test needs a lookup that can
        // fail and that records what it was asked. An empty string tells the service that a
        // location was not found.
        MarkdownService service(&m_network);
        QStringList asked;
        service.setLocationLookupForTesting([&](QStandardPaths::StandardLocation location) {
            const bool documents = location == QStandardPaths::DocumentsLocation;
            asked << (documents ? "documents" : "support");
            return documents && documentsFound ? m_docs : QString();
        });
        // Before the lookup the path is absent, which is different from the "." it gets when the
        // lookup fails.
        QVERIFY(!service.documentsPath());

        QObject context;
        int completed = 0;
        // Two calls in a row before the event loop runs. Both callbacks must be called, but the
        // lookup may take place just once; the list in asked would show a second round.
        service.initPaths(&context, [&] { ++completed; });
        service.initPaths(&context, [&] { ++completed; });
        QTRY_COMPARE(completed, 2);
        // Both paths fall back to "." if either lookup fails. In the first row the documents
        // folder was found, and it is given up all the same.
        QCOMPARE(service.documentsPath(), ".");
        QCOMPARE(service.supportPath(), ".");
        QCOMPARE(asked, lookups); // looked up once per run, never retried

        // A path resolved against "." stays relative to the current folder.
        std::optional<QString> path;
        service.resolveRelativePath("missing-here.md", &context, [&](const QString& p) { path = p; });
        QTRY_VERIFY(path.has_value());
        QCOMPARE(*path, "./missing-here.md");
    }

    // --- Delivery -----------------------------------------------------------

    void resultsArriveLaterAndOnlyWhileTheContextLives_data() {
        // One row for each way a result can come about. The quick ones matter most, as they could
        // easily be delivered inside the call itself.
        QTest::addColumn<QString>("address");
        QTest::newRow("packaged document") << "asset://welcome.md";
        QTest::newRow("local file") << "{dir}/notes/a.md";
        QTest::newRow("built-in page") << "about:blank";
        QTest::newRow("failure before any request") << "localhost";
        QTest::newRow("web") << "{web}/docs/page.md";
    }

    void resultsArriveLaterAndOnlyWhileTheContextLives() {
        QFETCH(QString, address);
        auto service = makeService();

        QObject context;
        int delivered = 0;
        service->fetchContent(expand(address), std::nullopt, &context, [&](const FetchResult&) { ++delivered; });
        // Nothing may arrive before control returns to the event loop. Callers can thus finish
        // setting up their state after the call, whatever the kind of address.
        QCOMPARE(delivered, 0);
        QTRY_COMPARE(delivered, 1);

        auto doomed = std::make_unique<QObject>();
        int late = 0;
        service->fetchContent(expand(address), std::nullopt, doomed.get(), [&](const FetchResult&) { ++late; });
        // The context dies before the event loop has run, so the result has no receiver left. The
        // callback must then be dropped, because what it captured may be gone as well.
        doomed.reset();
        // Long enough for the request to finish, as the same address was just delivered above. The
        // second check makes sure that the result did not go to the first callback instead.
        QTest::qWait(300);
        QCOMPARE(late, 0);
        QCOMPARE(delivered, 1);
    }

    void serviceDestroyedWithARequestInFlight() {
        TestHttpServer::Route slow = routeOf(200, "text/markdown", "# Late\n");
        slow.delayMs = 500;
        m_server.route("/in-flight.md", slow);
        QObject context;
        int delivered = 0;
        {
            // The inner block ends the service's life while the request is open; the context and
            // the network manager live on. Delivery must stop because of the service alone.
            MarkdownService service(&m_network);
            service.fetchContent(m_server.url("/in-flight.md"), std::nullopt, &context,
                                 [&](const FetchResult&) { ++delivered; });
            // Lets the request leave before the service is destroyed. The answer is due after 500
            // ms, and the 800 ms waited afterwards bring the total to 850, past that moment.
            QTest::qWait(50);
        }
        QTest::qWait(800);
        QCOMPARE(delivered, 0);
    }

    // --- The packaged documents ---------------------------------------------

    void packagedDocumentsHoldTogether_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("welcome") << "welcome.md"
                                 << "Welcome to Quorlin!";
        QTest::newRow("about markdown") << "about_markdown.md"
                                        << "About Markdown";
        QTest::newRow("sample") << "sample.md"
                                << "A Sample Document";
    }

    void packagedDocumentsHoldTogether() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        auto service = makeService();
        const FetchResult result = fetch(*service, "asset://" + name);
        QCOMPARE(result.url, "asset://assets/markdown/" + name);
        QCOMPARE(extractTitle(result.content), title);
        // The heading must be the very first line. extractTitle alone would also accept one
        // further down.
        QVERIFY(result.content.startsWith(("# " + title + "\n").toUtf8()));

        // Heading ids as in-page links expect them: lower case, blanks as "-",
        // other punctuation dropped; short ids for the Markdown guide's sections.
        QSet<QString> anchors;
        // Takes headings of all six levels, since in-page links may lead to any of them, and
        // leaves out blanks at the end of the line.
        static const QRegularExpression heading("^#{1,6}\\s+(.+?)\\s*$", QRegularExpression::MultilineOption);
        for (auto it = heading.globalMatch(result.content); it.hasNext();) {
            QString id = it.next().captured(1).toLower();
            // Blanks must become hyphens before the rest is removed, otherwise they would be
            // dropped with the punctuation. "Welcome to Quorlin!" becomes "welcome-to-quorlin".
            id.replace(QRegularExpression("\\s+"), "-").remove(QRegularExpression("[^\\w\\-]"));
            anchors.insert(id);
        }
        const QList<QPair<QString, QString>> shortAnchors{{"p", "paragraphs"},
                                                          {"html", "inline-html"},
                                                          {"autoescape", "automatic-escaping"},
                                                          {"blockquote", "blockquotes"},
                                                          {"list", "lists"},
                                                          {"precode", "code-blocks"},
                                                          {"hr", "horizontal-rules"},
                                                          {"link", "links"},
                                                          {"em", "emphasis"},
                                                          {"img", "images"},
                                                          {"backslash", "backslash-escapes"},
                                                          {"autolink", "automatic-links"}};
        for (const auto& [shortId, id] : shortAnchors) {
            // A short id is accepted only where the section it stands for exists, so a link to #hr
            // in a document without "Horizontal Rules" still fails.
            if (anchors.contains(id))
                anchors.insert(shortId);
        }

        // Every link and image that stays inside the application must lead somewhere.
        static const QRegularExpression link("(?<!\\\\)\\]\\(([^)\\s]+)\\)");
        for (auto it = link.globalMatch(result.content); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Web links are left out so that the test needs no network. about:markdown is a
            // built-in page and not a file, so the check for packaged files below would not find
            // it.
            if (target.startsWith("https://") || target == "about:markdown")
                continue;
            if (target.startsWith(u'#')) {
                QVERIFY2(anchors.contains(target.mid(1)), qPrintable(name + ": " + target));
                continue;
            }
            // Other targets are relative to the folder of the packaged documents. The prefix ":/"
            // looks them up in the resources built into the program, so a file that exists on disk
            // but was not packaged is found missing.
            const QString packaged = posixJoin("assets/markdown", target);
            QVERIFY2(QFileInfo(":/" + packaged).isFile(), qPrintable(name + ": " + target));
        }
    }

    void welcomeOffersTheStartingLinks() {
        // Reads the resource directly, past the service, and compares the links as they are
        // written in the source. A changed label or target is noticed even if it still leads
        // somewhere.
        QFile file(":/assets/markdown/welcome.md");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString welcome = QString::fromUtf8(file.readAll());
        for (const char* link : {"[Visit quorlin.app](https://quorlin.app)", "[About Markdown](about:markdown)",
                                 "[Local Sample](sample.md)", "[Learn More](https://commonmark.org/help/)"}) {
            QVERIFY2(welcome.contains(QLatin1String(link)), link);
        }
    }
};

// Supplies main with an application object, whose event loop the asynchronous fetches need, and
// runs the slots. As the class with Q_OBJECT is defined in a source file, the generated moc code
// has to be included after it.
QTEST_MAIN(MarkdownServiceTest)
#include "markdown_service_test.moc"
