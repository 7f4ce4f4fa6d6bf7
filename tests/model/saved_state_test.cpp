// The saved form of the browsing state: round trips, the all-or-nothing reading
// rules, and that a save interrupted by a crash never loses the previous state.
#include "json_text_writer.h"
#include "preferences.h"
#include "state_store.h"
#include "state_writer.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

// The text in extra is spliced in after a complete member, so it must be empty or start with a
// comma. Without it the tab has no scrollPosition and no openedFromWebPage, and the "plain" row
// shows that such a tab is readable.
QByteArray tabJson(const char* extra = "") {
    return QByteArray(R"({"id":"t1","url":"u","title":"T","content":"# T")") + extra +
           R"(,"history":["u"],"historyIndex":0})";
}

// A state document around one column object for each side.
QByteArray stateWith(const QByteArray& left, const QByteArray& right = R"({"activeTabIndex":-1,"tabs":[]})") {
    // Both sides are pasted in as raw text, not built as JSON values, so a row can pass a column
    // that is malformed or of the wrong type. The default right side is an empty column without a
    // closedTabs key.
    return R"({"homeUrl":"asset://assets/markdown/welcome.md","leftColumn":)" + left + R"(,"rightColumn":)" + right +
           "}";
}

// Builds two open tabs and one closed tab on the left and one open tab on the right. The content
// mixes multi-byte characters, quotes and a newline, so escaping and encoding are both exercised.
BrowserState sampleState() {
    BrowserState state("asset://assets/markdown/welcome.md", TabModel::create("asset://a", "Home", true, "# Home"));
    auto& left = state.leftColumn;
    left.createTab("Second", "https://example.org/b.md")->content = QByteArray("Ünïcode ✓ \"quoted\"\n");
    left.tabs[1]->scrollPosition = 812.5;
    left.createTab("Third", "file:///tmp/c.md");
    // Index 2 is the tab just created; closing it moves it to closedTabs, and tabs 0 and 1 stay
    // open.
    left.closeTab(2);
    // Set after the calls that create and close tabs, so none of them can change it.
    left.activeTabIndex = 7; // out of range on purpose: kept as it stands
    state.rightColumn.createTab("R", "about:blank")->scrollPosition = 120;
    return state;
}

QString settingsFile(const QTemporaryDir& dir) { return dir.filePath("Quorlin.conf"); }

// Runs the given calls on a writer backed by a memory buffer and returns the bytes that reached
// it.
QByteArray written(const std::function<void(JsonTextWriter&)>& write) {
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    JsonTextWriter out(&buffer);
    write(out);
    // finish() has to come before text is read. A failure is turned into text that is not JSON, so
    // the caller's comparison fails instead of accepting partial output.
    if (!out.finish())
        return "write failed";
    return text;
}

// The document the library builds for a state: the stored text's reference.
Json libraryJson(const TabPtr& tab) {
    // ordered_json keeps keys in the order they are inserted, so the order of these assignments is
    // part of the expected text. Moving one makes the byte comparison fail.
    Json object = Json::object();
    object["id"] = tab->id.toStdString();
    object["url"] = tab->url.toStdString();
    object["title"] = tab->title.toStdString();
    object["content"] = tab->content.toStdString();
    object["scrollPosition"] = tab->scrollPosition;
    object["history"] = Json::array();
    for (const QString& entry : tab->history)
        object["history"].push_back(entry.toStdString());
    object["historyIndex"] = tab->historyIndex;
    // The key appears only when the flag is true; a false flag leaves no trace in the document.
    if (tab->openedFromWebPage)
        object["openedFromWebPage"] = true;
    return object;
}

Json libraryJson(const ColumnModel& column) {
    Json object = Json::object();
    object["activeTabIndex"] = column.activeTabIndex;
    for (const char* list : {"tabs", "closedTabs"}) {
        object[list] = Json::array();
        // The std::string on the right makes == compare characters; with two plain char pointers
        // it would compare addresses.
        for (const TabPtr& tab : list == std::string("tabs") ? column.tabs : column.closedTabs)
            object[list].push_back(libraryJson(tab));
    }
    return object;
}

// The three overloads nest: the state asks for each column, and the column for each open and
// closed tab. A field added to the stored form has to be added here at the matching position too.
Json libraryJson(const BrowserState& state) {
    Json object = Json::object();
    object["homeUrl"] = state.homeUrl.toStdString();
    object["leftColumn"] = libraryJson(state.leftColumn);
    object["rightColumn"] = libraryJson(state.rightColumn);
    return object;
}

} // namespace

// QTest runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need a settings file make their own temporary directory, so
// they share no stored state. The text is checked in three ways: against a literal, against the
// JSON library's output, and by reading it back.
class SavedStateTest : public QObject {
    Q_OBJECT

private slots:
    void writesCompactJsonWithKeysInOrder() {
        BrowserState state("h", TabModel::create("u", "T", false, "c", 3));
        // A fixed id lets the whole document be compared with a literal. The literal also shows
        // that the scroll position 3 is written as 3.0, that a new tab's history starts with its
        // own url, and that an empty column has activeTabIndex -1.
        state.leftColumn.tabs[0]->id = "id1";
        QCOMPARE(StateStore::serialize(state),
                 QByteArray(R"({"homeUrl":"h","leftColumn":{"activeTabIndex":0,"tabs":[{"id":"id1","url":"u",)"
                            R"("title":"T","content":"c","scrollPosition":3.0,"history":["u"],"historyIndex":0}],)"
                            R"("closedTabs":[]},"rightColumn":{"activeTabIndex":-1,"tabs":[],"closedTabs":[]}})"));
    }

    void roundTripThroughTheStore() {
        QTemporaryDir dir;
        const BrowserState original = sampleState();
        {
            // QSettings writes pending changes when it is destroyed, so this scope has to end
            // before the file is read below.
            QSettings settings(settingsFile(dir), Preferences::format());
            QVERIFY(StateStore::save(settings, original));
            // Read back from the store's memory, too.
            const auto again = StateStore::restore(settings);
            QVERIFY(again);
            QCOMPARE(StateStore::serialize(*again), StateStore::serialize(original));
        }
        {
            // The file holds the state as text, byte for byte.
            const QString asText = dir.filePath("text.conf");
            QSettings settings(asText, Preferences::format());
            // Stores the same document as an ordinary string under the same key, giving a second
            // file to compare with the one save() produced.
            settings.setValue(StateStore::stateKey, QString::fromUtf8(StateStore::serialize(original)));
            // This object is still alive when the file is read, so its destructor cannot be relied
            // on to write the value out.
            settings.sync();
            QFile saved(settingsFile(dir)), text(asText);
            QVERIFY(saved.open(QIODevice::ReadOnly) && text.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), text.readAll());
        }
        QSettings settings(settingsFile(dir), Preferences::format());
        const auto restored = StateStore::restore(settings);
        QVERIFY(restored);
        QCOMPARE(StateStore::serialize(*restored), StateStore::serialize(original));
        // The left column has only two open tabs, so 7 would have come back changed if reading
        // clamped the index.
        QCOMPARE(restored->leftColumn.activeTabIndex, 7);
        QCOMPARE(restored->leftColumn.closedTabs.size(), 1);
        QCOMPARE(restored->leftColumn.closedTabs[0]->title, QString("Third"));
        QVERIFY(!restored->leftColumn.closedTabs[0]->isLoading); // loading is never stored
        QVERIFY(!restored->leftColumn.tabs[0]->isLoading);
        QCOMPARE(restored->leftColumn.tabs[1]->content, QString::fromUtf8("Ünïcode ✓ \"quoted\"\n"));
        QCOMPARE(restored->rightColumn.tabs[0]->scrollPosition, 120.0);
        // The rejected copy belongs to failed reads only; a successful restore must not create it.
        QVERIFY(!settings.contains(StateStore::rejectedKey));
    }

    // Each row is a whole document and whether it can be read. One bad value anywhere makes the
    // entire document unreadable; there is no partial result with the good tabs kept.
    void readingRules_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("readable");
        const QByteArray ok = QByteArray(R"({"activeTabIndex":0,"tabs":[)") + tabJson() + "]}";
        QTest::newRow("plain") << stateWith(ok) << true;
        QTest::newRow("no closedTabs key") << stateWith(ok) << true;
        // Leaving the key out is accepted, but an explicit null is not, as long as the column has
        // open tabs.
        QTest::newRow("closedTabs null") << stateWith(QByteArray(R"({"activeTabIndex":0,"tabs":[)") + tabJson() +
                                                      R"(],"closedTabs":null})")
                                         << false;
        // The open tab is fine here, yet the broken closed tab alone rejects the document.
        QTest::newRow("malformed closed tab")
            << stateWith(QByteArray(R"({"activeTabIndex":0,"tabs":[)") + tabJson() + R"(],"closedTabs":[{"id":1}]})")
            << false;
        // The value is whole, but the decimal point makes the parser treat it as a floating-point
        // number, and an index must be an integer. The exponent in the next row has the same
        // effect.
        QTest::newRow("activeTabIndex 1.0")
            << stateWith(QByteArray(R"({"activeTabIndex":1.0,"tabs":[)") + tabJson() + "]}") << false;
        QTest::newRow("activeTabIndex 1e0")
            << stateWith(QByteArray(R"({"activeTabIndex":1e0,"tabs":[)") + tabJson() + "]}") << false;
        QTest::newRow("activeTabIndex missing") << stateWith(QByteArray(R"({"tabs":[)") + tabJson() + "]}") << false;
        QTest::newRow("historyIndex 0.5")
            << stateWith(QByteArray(R"({"activeTabIndex":0,"tabs":[{"id":"t","url":"u","title":"T","content":"",)"
                                    R"("history":["u"],"historyIndex":0.5}]})"))
            << false;
        // Content is required even when there is nothing in it; other rows pass an empty string
        // instead.
        QTest::newRow("no content")
            << stateWith(
                   R"({"activeTabIndex":0,"tabs":[{"id":"t","url":"u","title":"T","history":[],"historyIndex":0}]})")
            << false;
        QTest::newRow("history of numbers")
            << stateWith(R"({"activeTabIndex":0,"tabs":[{"id":"t","url":"u","title":"T","content":"","history":[1],)"
                         R"("historyIndex":0}]})")
            << false;
        // A number or null is accepted for scrollPosition, as valuesAreTakenAsTheyStand shows, but
        // a string is not converted.
        QTest::newRow("scroll as string")
            << stateWith(QByteArray(R"({"activeTabIndex":0,"tabs":[)") + tabJson(R"(,"scrollPosition":"1")") + "]}")
            << false;
        // With no open tabs the column counts as empty and its other keys are not examined, so the
        // wrong types of activeTabIndex and closedTabs do no harm.
        QTest::newRow("empty tabs ignore the rest")
            << stateWith(R"({"activeTabIndex":"x","tabs":[],"closedTabs":5})") << true;
        // A missing tabs key is treated like an empty list, which is why the null closedTabs is
        // accepted here and rejected beside an open tab.
        QTest::newRow("no tabs key") << stateWith(R"({"closedTabs":null})") << true;
        QTest::newRow("tabs not an array") << stateWith(R"({"tabs":{}})") << false;
        // An empty object will do for a column, as the last row shows, but the key itself has to
        // be there.
        QTest::newRow("rightColumn missing") << QByteArray(R"({"homeUrl":"h","leftColumn":{"tabs":[]}})") << false;
        // Empty columns are readable, so the numeric homeUrl is the only cause of the rejection.
        QTest::newRow("homeUrl number") << QByteArray(R"({"homeUrl":1,"leftColumn":{},"rightColumn":{}})") << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false;
        // Text that breaks off must lead to an empty result from restore(), not to a parse
        // exception that escapes it.
        QTest::newRow("not json") << QByteArray("{\"homeUrl\":") << false;
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"extra":[1],"homeUrl":"h","leftColumn":{"tabs":[],"x":1},"rightColumn":{}})") << true;
    }
    // Puts the text under the state key directly, without save(), so that documents save() would
    // not write can be tested.
    void readingRules() {
        QFETCH(QByteArray, document);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        QSettings settings(settingsFile(dir), Preferences::format());
        settings.setValue(StateStore::stateKey, QString::fromUtf8(document));
        const auto restored = StateStore::restore(settings);
        QCOMPARE(bool(restored), readable);
        // A rejected document is kept aside before anything can overwrite it.
        QCOMPARE(settings.value(StateStore::rejectedKey).toString(),
                 readable ? QString() : QString::fromUtf8(document));
        // The original entry stays in both cases: rejecting a document copies it and does not move
        // or clear it.
        QCOMPARE(settings.value(StateStore::stateKey).toString(), QString::fromUtf8(document));
    }

    void valuesAreTakenAsTheyStand() {
        // Two tabs with the same id, one with an integer scroll position and one with null. Index
        // 5 points past both, so it is kept while hasActiveTab() is false.
        const QByteArray left = QByteArray(R"({"activeTabIndex":5,"tabs":[)") + tabJson(R"(,"scrollPosition":120)") +
                                "," + tabJson(R"(,"scrollPosition":null)") + "]}";
        const auto state = BrowserState::fromJson(Json::parse(stateWith(left).toStdString()));
        QCOMPARE(state.leftColumn.activeTabIndex, 5);
        QVERIFY(!state.leftColumn.hasActiveTab());
        QCOMPARE(state.leftColumn.tabs[0]->scrollPosition, 120.0);
        QCOMPARE(state.leftColumn.tabs[1]->scrollPosition, 0.0);
        QCOMPARE(state.rightColumn.tabs.size(), 0);
        QCOMPARE(state.rightColumn.activeTabIndex, -1);
    }

    // Values of other types are read back only when they are plain data; a
    // file naming a cursor or a user type does not get it built.
    void onlyPlainDataValuesAreReadBack() {
        QTemporaryDir dir;
        {
            QSettings settings(settingsFile(dir), Preferences::format());
            settings.setValue("list", QStringList{"a", "b"});
            settings.setValue("text", "kept");
        }
        QFile file(settingsFile(dir));
        QVERIFY(file.open(QIODevice::Append));
        // The length is given because the data holds zero bytes, which would end a plain C string
        // early: 6 bytes up to the first newline, 6 for the key, 8 for the value and 1 for the
        // last newline make 21.
        file.write("6 v 8\ncursor\x00\x00\x10\x0a\x00\x00\x00\x00\n", 21); // a QCursor
        file.close();
        QSettings settings(settingsFile(dir), Preferences::format());
        // The refused entry is skipped and is not reported as a file error, so the entries before
        // it stay usable.
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value("list").toStringList(), (QStringList{"a", "b"}));
        QCOMPARE(settings.value("text").toString(), QString("kept"));
        QVERIFY(!settings.contains("cursor"));
    }

    void noStoredStateIsNotARejection() {
        QTemporaryDir dir;
        QSettings settings(settingsFile(dir), Preferences::format());
        // restore() gives an empty result both for a missing and for a rejected state; only the
        // rejected key tells the two apart.
        QVERIFY(!StateStore::restore(settings));
        QVERIFY(!settings.contains(StateStore::rejectedKey));
    }

    // The stored text is exactly what the JSON library writes for the strings
    // as QString::toUtf8 gives them: escapes, every control character, text
    // beyond the BMP, lone surrogates (which become "?"), and strings long
    // enough to be converted in slices, with pairs and escapes at the seams.
    void stringsMatchTheLibrary_data() {
        QTest::addColumn<QString>("text");
        QString controls;
        // Starts at zero, so the writer has to go by the string's length and not stop at a null
        // character.
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        controls += QChar(0x7F);
        const QString pair = QString::fromUtf8("😀");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QString("# Title\n\nSome words.");
        QTest::newRow("quotes and backslashes") << QString(R"(a "quoted" \path\ and \" mix)");
        QTest::newRow("control characters") << controls;
        QTest::newRow("slash and line separators") << QString("a/b</script>") + QChar(0x2028) + QChar(0x2029);
        QTest::newRow("beyond the BMP") << QString::fromUtf8("Ünïcode ✓ 😀 𝔘 ä\"");
        QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "x" + QChar(0xDC00) + pair.at(1) + pair.at(0) +
                                                "y" + QChar(0xDBFF);
        // Escapes at every offset of an eight-byte word, after multi-byte characters.
        QString words;
        // The run of plain letters grows from 0 to 8 and starts over, which shifts the escapes
        // against word boundaries. For i = 4 the piece is four letters, a newline and the control
        // character.
        for (int i = 0; i < 40; ++i)
            words += QString(i % 9, QChar('a')) + (i % 3 ? QString("\n") : QString::fromUtf8("é\"")) + QChar(0x1F);
        QTest::newRow("escapes at every offset") << words;
        QString seams;
        // The first pair takes units 8191 and 8192, across the end of a slice of 8192. If that
        // slice stops one unit short, the next covers 8191 to 16382, and the second pair, at 16382
        // and 16383, crosses its end as well.
        for (int at : {8191, 16382}) { // pairs across the seams between slices of 8 K units
            seams += QString(at - seams.size(), QChar('s'));
            seams += pair;
        }
        QTest::newRow("pairs across slices") << seams;
        // The surrogate is unit 8191, the last of the first slice, and what follows is no low
        // half, so it must still become a question mark.
        QTest::newRow("lone high surrogate at a seam") << QString(8191, QChar('h')) + QChar(0xD83D) + "tail";
        QTest::newRow("huge, all escapes") << QString(300 * 1024, QChar(0x01)); // six bytes each
        QTest::newRow("huge, mixed") << QString::fromUtf8("Ünïcode \"q\" \\ 😀\n\t").repeated(40000);
    }
    void stringsMatchTheLibrary() {
        QFETCH(QString, text);
        // The -1 asks for compact output and false leaves non-ASCII characters unescaped; the
        // stored form follows both choices.
        const std::string expected = Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
        QCOMPARE(written([&](JsonTextWriter& out) { out.value(text); }), QByteArray::fromStdString(expected));
        // A writer made without a device only counts. Its size must equal the number of bytes
        // really written, quotes and escapes included.
        JsonTextWriter measure;
        measure.value(text);
        QCOMPARE(measure.size(), qint64(expected.size()));
    }

    void numbersMatchTheLibrary() {
        // Covers signed zero, the smallest and very large magnitudes, and values JSON has no
        // number for: the library writes NaN and infinity as null.
        const double doubles[] = {0.0,
                                  -0.0,
                                  812.5,
                                  0.1,
                                  1e300,
                                  5e-324,
                                  1.0 / 3,
                                  123456789.0,
                                  -3.25,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()};
        const int ints[] = {0, 7, -3, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
        Json expected = Json::array();
        for (double d : doubles)
            expected.push_back(d);
        for (int i : ints)
            expected.push_back(i);
        expected.push_back(true);
        expected.push_back(false);
        // Writes the values in the order they were added to expected. The array also checks the
        // commas, and the three types check that whole doubles keep their .0 while integers and
        // booleans do not gain one.
        const QByteArray text = written([&](JsonTextWriter& out) {
            out.beginArray();
            for (double d : doubles)
                out.value(d);
            for (int i : ints)
                out.value(i);
            out.value(true);
            out.value(false);
            out.endArray();
        });
        QCOMPARE(text, QByteArray::fromStdString(expected.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }

    // A state with every field, in both columns and among closed tabs, is
    // stored as the text the library writes for the same document.
    void stateMatchesTheLibrary() {
        BrowserState state(QString::fromUtf8("asset://home \"ä\" 😀"),
                           TabModel::create("asset://a", "Home", true, "# Home"));
        auto& left = state.leftColumn;
        auto second = left.createTab(QString("Sec\"ond\t") + QChar(0xD800), "https://example.org/b.md");
        second->content = (QString::fromUtf8("Ünïcode ✓ \"quoted\"\n\\ 😀 ").repeated(5000) + QChar(0x2028)).toUtf8();
        second->scrollPosition = 812.25;
        // The null string in the history has to be written as an empty string, not as null.
        second->history = {"https://example.org/a.md", "https://example.org/b.md", QString()};
        second->historyIndex = 1;
        second->openedFromWebPage = true;
        left.createTab("Third", "file:///tmp/c.md")->scrollPosition = 1e-7;
        // Moves the third tab to closedTabs, so its tiny scroll position is checked on that path.
        left.closeTab(2);
        left.activeTabIndex = 7;
        state.rightColumn.createTab("R", "about:blank")->history.clear();
        // An empty history with a negative index is written unchanged; writing does not check one
        // against the other.
        state.rightColumn.tabs[0]->historyIndex = -4;
        QCOMPARE(StateStore::serialize(state),
                 QByteArray::fromStdString(libraryJson(state).dump(-1, ' ', false, Json::error_handler_t::replace)));
        JsonTextWriter measure;
        // Sends the whole state through a counting writer, so the size is also checked for nested
        // objects, keys and separators.
        state.writeJson(measure);
        QCOMPARE(measure.size(), qint64(StateStore::serialize(state).size()));
    }

    // Saves given in quick succession are written one at a time by the
    // writer's thread; the last one given is what the store holds, byte for
    // byte as written directly, and finish() leaves nothing unwritten.
    void writerStoresTheLatestOfManySaves() {
        QTemporaryDir dir;
        const QString file = settingsFile(dir);
        BrowserState state = sampleState();
        const QString big(1024 * 1024, QChar('y'));
        {
            // The path is captured by value, so the function has its own copy on whichever thread
            // the writer calls it.
            StateWriter writer([file] { return Preferences::openFile(file); });
            QSignalSpy written(&writer, &StateWriter::written);
            for (int i = 0; i < 20; ++i) {
                // The number at the end differs for each save, so the stored content tells which
                // one was written last.
                state.leftColumn.tabs[1]->content = (big + QString::number(i)).toUtf8();
                writer.save(state);
            }
            // The model changes after the last save; the store must not see it.
            state.leftColumn.tabs[1]->title = "changed later";
            // Polls while running the event loop, since save() can return before its state is
            // stored.
            QTRY_VERIFY(writer.isIdle());
            QVERIFY(written.size() < 20); // waiting saves were folded into the latest
            QVERIFY(written.last().at(0).toBool());
        }
        {
            QSettings settings(file, Preferences::format());
            const auto restored = StateStore::restore(settings);
            QVERIFY(restored);
            // The loop counts from 0 to 19, so this ending identifies the last save.
            QCOMPARE(restored->leftColumn.tabs[1]->content, big + "19");
            QCOMPARE(restored->leftColumn.tabs[1]->title, QString("Second"));
            // Undoes the late title change, so the state in memory again equals the one last saved
            // and can be compared byte for byte.
            state.leftColumn.tabs[1]->title = "Second";
            QCOMPARE(settings.value(StateStore::stateKey).toString().toUtf8(), StateStore::serialize(state));
        }
        {
            StateWriter writer([file] { return Preferences::openFile(file); });
            writer.save(state);
            state.leftColumn.tabs[1]->content = "the very last";
            writer.save(state);
            // Nothing waits between the two saves and this call, so finish() itself has to block
            // until the newest state is stored.
            writer.finish();
            QVERIFY(writer.isIdle());
            QSettings settings(file, Preferences::format());
            QCOMPARE(StateStore::restore(settings)->leftColumn.tabs[1]->content, QString("the very last"));
        }
    }

    // A child process saves large states in a loop and is killed at arbitrary
    // moments; whatever it leaves behind must be a complete, readable state.
    void crashDuringSaveKeepsTheLastCompleteState() {
        QTemporaryDir dir;
        const QString file = settingsFile(dir);
        {
            // A complete state exists before the first child starts, so restore() must succeed
            // even if a child is killed before its first save ends.
            QSettings settings(file, Preferences::format());
            QVERIFY(StateStore::save(settings, sampleState()));
        }
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            // The child is this same executable; main() recognises the arguments and enters
            // saveLoop() instead of running the tests.
            child.start(QCoreApplication::applicationFilePath(), {"--save-loop", file});
            QVERIFY(child.waitForStarted());
            // The delay grows from 150 to 635 milliseconds over the six rounds, so the kills fall
            // at different points of the loop.
            QTest::qWait(150 + 97 * round);
            ::kill(pid_t(child.processId()), SIGKILL);
            // The child must be gone before the file is read. The next round then starts from
            // whatever this one left.
            QVERIFY(child.waitForFinished());
            QSettings settings(file, Preferences::format());
            QCOMPARE(settings.status(), QSettings::NoError);
            const auto restored = StateStore::restore(settings);
            QVERIFY2(restored, "the stored state was damaged by an interrupted save");
            // Both the initial state and the child's states have two open tabs on the left, so
            // fewer would mean that tabs were lost.
            QVERIFY(restored->leftColumn.tabs.size() >= 2);
        }
    }
};

// Child mode for the crash test: saves ever-changing large states until killed.
static int saveLoop(const QString& file) {
    BrowserState state = sampleState();
    const QString big(2 * 1024 * 1024, QChar('x'));
    // There is no way out of the loop, so the function needs no return value; only the kill ends
    // it.
    for (int i = 0;; ++i) {
        state.leftColumn.tabs[1]->content = (big + QString::number(i)).toUtf8();
        // A new object for each pass makes every save go through opening, writing and closing the
        // file.
        QSettings settings(file, Preferences::format());
        StateStore::save(settings, state);
    }
}

// The application object comes first because the tests use its file path and event loop. The child
// mode is checked before qExec(), which would otherwise take the arguments as its own.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--save-loop") == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]));
    SavedStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "saved_state_test.moc"
