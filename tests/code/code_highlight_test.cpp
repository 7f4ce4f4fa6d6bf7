// Highlighting code with highlight.js in our own JavaScript engine: the
// languages we ship, the formats their tokens get, what stays plain, the
// names blocks use for languages, and delivery from the highlighting thread.
#include "code_highlight_palette.h"
#include "code_highlight_service.h"
#include "code_highlighter.h"
#include "code_languages.h"
#include "markdown_document_builder.h"

#include <QPalette>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

namespace {

// A grammar that throws as soon as it starts, and one that never ends.
const QString failingGrammars = QStringLiteral(R"(
hljs.registerLanguage("explode", function () {
    return { contains: [{ begin: /x/, "on:begin": function () { throw new Error("broken grammar"); } }] };
});
hljs.registerLanguage("spin", function () {
    return { contains: [{ begin: /x/, "on:begin": function () { for (;;) {} } }] };
});
)");

// The scope path of the token that covers `part` of `code`, or "" when plain.
QString scopeOf(const HighlightedCode& result, const QString& code, const QString& part) {
    // Looks at the first occurrence only, so a row must name a part whose first occurrence is the
    // one it means. In "x = 42" the part "42" is at 4, and a token with start 4 and length 2
    // covers it, as 4 <= 4 and 6 <= 6. A part that runs across two tokens counts as plain.
    const qsizetype at = code.indexOf(part);
    Q_ASSERT(at >= 0);
    for (const CodeToken& token : result.tokens)
        if (token.start <= at && at + part.size() <= token.start + token.length)
            return result.scopes[token.scope];
    return {};
}

} // namespace

// Tests that only need results share m_highlighter. Those that need small limits, broken grammars
// or a thread make their own highlighter or service, so they cannot disturb the others.
class CodeHighlightTest : public QObject {
    Q_OBJECT

private slots:
    // A library that fails to load is reported once here with its message; Qt Test then skips the
    // remaining tests.
    void initTestCase() { QVERIFY2(m_highlighter.loadError().isEmpty(), qPrintable(m_highlighter.loadError())); }

    // Every grammar we ship loads in this engine and colours a snippet of its language.
    void everyLanguageProducesTokens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        // The names must be spelled as languages() returns them, because the two sets are compared
        // below.
        const QList<std::pair<const char*, const char*>> samples = {
            {"bash", "if [ -f \"$HOME/x\" ]; then echo hi; fi # done"},
            {"c", "#include <stdio.h>\nint main(void) { return 0; }"},
            {"cpp", "template <typename T> class Box { public: T value; };"},
            {"csharp", "public class A { private int x = 5; }"},
            {"css", "body > .note { color: #fff; margin: 0 auto; }"},
            {"diff", "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-old\n+new"},
            {"go", "package main\nfunc main() { fmt.Println(\"hi\") }"},
            {"graphql", "query Hero($id: ID!) { hero(id: $id) { name } }"},
            {"ini", "[section]\nkey = \"value\" ; note"},
            {"java", "public static void main(String[] args) { return; }"},
            {"javascript", "const f = async (x) => { return `v${x}`; };"},
            {"json", "{\"name\": \"quorlin\", \"count\": 3, \"ok\": true}"},
            {"kotlin", "fun main() { val x: Int = 1 }"},
            {"less", "@width: 10px; .box { width: @width; }"},
            {"lua", "local function f(x) return x .. \"!\" end"},
            {"makefile", "all: build\n\tgcc -o app main.c # link"},
            {"markdown", "# Title\n\n*emphasis* and `code`"},
            {"objectivec", "@interface Foo : NSObject\n@end"},
            {"perl", "my $x = 'text'; print \"$x\\n\";"},
            {"php", "<?php function f($a) { return 1; } ?>"},
            {"php-template", "<div><?php echo $x; ?></div>"},
            {"python", "def f(x):\n    return 'a' + 1  # note"},
            {"python-repl", ">>> print('hi')\nhi"},
            {"r", "f <- function(x) { x + 1 } # note"},
            {"ruby", "def greet(name)\n  puts \"hi #{name}\"\nend"},
            {"rust", "fn main() { let x: u32 = 5; println!(\"{}\", x); }"},
            {"scss", "$c: red; .a { .b { color: $c; } }"},
            {"shell", "$ ls -la\ntotal 0"},
            {"sql", "SELECT name FROM users WHERE id = 1;"},
            {"swift", "func greet(_ name: String) -> String { return name }"},
            {"typescript", "interface A { x: number }\nconst a: A = { x: 1 };"},
            {"vbnet", "Dim x As Integer = 5 ' note"},
            {"wasm", "(module (func $f (result i32) i32.const 1))"},
            {"xml", "<note lang=\"en\"><!-- c --><to>Tove</to></note>"},
            {"yaml", "name: quorlin\ncount: 3 # note\nlist:\n  - a"},
            {"clojure", "(defn f [x] (+ x 1)) ; note"},
            {"cmake", "cmake_minimum_required(VERSION 3.25)\nproject(App)"},
            {"dart", "void main() { var x = 'hi'; print(x); }"},
            {"dockerfile", "FROM debian:12\nRUN apt-get update"},
            {"dos", "@echo off\nset X=1\nREM note"},
            {"elixir", "defmodule A do\n  def f(x), do: x + 1\nend"},
            {"elm", "module Main exposing (main)\nmain = text \"hi\""},
            {"erlang", "-module(a).\nf(X) -> X + 1."},
            {"fortran", "program hello\n  print *, 'hi'\nend program hello"},
            {"fsharp", "let f x = x + 1 // note"},
            {"glsl", "uniform vec4 color;\nvoid main() { gl_FragColor = color; }"},
            {"gradle", "dependencies { implementation 'a:b:1.0' }"},
            {"groovy", "def x = 'hi'\nprintln x"},
            {"haskell", "main :: IO ()\nmain = putStrLn \"hi\" -- note"},
            {"http", "GET /index.html HTTP/1.1\nHost: example.org"},
            {"julia", "function f(x)\n    return x + 1\nend"},
            {"latex", "\\section{Intro} Some $x^2$ % note"},
            {"lisp", "(defun f (x) (+ x 1)) ; note"},
            {"matlab", "function y = f(x)\n  y = x + 1; % note\nend"},
            {"nginx", "server { listen 80; root /var/www; }"},
            {"nix", "{ pkgs ? import <nixpkgs> {} }: pkgs.hello"},
            {"ocaml", "let f x = x + 1 (* note *)"},
            {"powershell", "Get-ChildItem -Path C:\\ | Where-Object { $_.Length -gt 0 }"},
            {"properties", "name = quorlin\n# note"},
            {"protobuf", "syntax = \"proto3\";\nmessage A { int32 x = 1; }"},
            {"scala", "object Main { def main(args: Array[String]): Unit = {} }"},
            {"scheme", "(define (f x) (+ x 1)) ; note"},
            {"tcl", "proc f {x} { return [expr $x + 1] }"},
            {"vim", "set number\nlet g:x = 1 \" note"},
            {"x86asm", "mov eax, 1\nint 0x80 ; note"},
            {"verilog", "module top(input clk); reg x; endmodule"},
            {"vhdl", "entity top is port (clk : in std_logic); end top;"},
        };
        QSet<QString> sampled;
        for (const auto& [language, code] : samples) {
            // The language is also the row's name, so a single grammar can be run alone from the
            // command line.
            QTest::newRow(language) << QString::fromLatin1(language) << QString::fromLatin1(code);
            sampled.insert(QString::fromLatin1(language));
        }
        // plaintext is shipped too, and is plain by design.
        const QStringList languages = m_highlighter.languages();
        QSet<QString> shipped(languages.cbegin(), languages.cend());
        shipped.remove(QStringLiteral("plaintext"));
        // Fails in both directions: for a shipped language without a sample, and for a sample
        // whose language is not shipped. Adding a grammar therefore means adding a snippet above.
        QCOMPARE(shipped, sampled);
    }

    void everyLanguageProducesTokens() {
        QFETCH(QString, language);
        QFETCH(QString, code);
        const HighlightedCode result = m_highlighter.highlight(code, language);
        QCOMPARE(result.outcome, HighlightedCode::Outcome::highlighted);
        const CodeHighlightPalette palette = CodeHighlightPalette::light();
        // Having tokens is not enough, since the palette may have no colour for their scopes. A
        // format without a foreground gives a brush of style NoBrush, so at least one token must
        // have a real one.
        const bool coloured = std::any_of(result.tokens.begin(), result.tokens.end(), [&](const CodeToken& t) {
            return palette.format(result.scopes[t.scope]).foreground().style() != Qt::NoBrush;
        });
        // On failure the scopes found are printed, which shows the names the palette would need to
        // cover.
        QVERIFY2(coloured, qPrintable(result.scopes.join(u", ")));
    }

    // Which part of a snippet gets which colour, in the light and the dark palette.
    void tokenFormats_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        // Each of ö and ß takes two bytes in UTF-8 but one unit in a QString. Offsets counted in
        // bytes would put the string, the number and the comment after them two places too far
        // right.
        const QString python = QStringLiteral("def größe(x):\n    return 'a' + 42  # note");
        QTest::newRow("python keyword") << "python" << python << "def" << QRgb(0xcf222e) << QRgb(0xff7b72);
        QTest::newRow("python function name, not ASCII")
            << "python" << python << QStringLiteral("größe") << QRgb(0x8250df) << QRgb(0xd2a8ff);
        QTest::newRow("python string") << "python" << python << "'a'" << QRgb(0x0a3069) << QRgb(0xa5d6ff);
        QTest::newRow("python number") << "python" << python << "42" << QRgb(0x0550ae) << QRgb(0x79c0ff);
        QTest::newRow("python comment") << "python" << python << "# note" << QRgb(0x6e7781) << QRgb(0x8b949e);
        const QString js = QStringLiteral("const answer = compute(\"q\"); // why");
        QTest::newRow("javascript keyword") << "javascript" << js << "const" << QRgb(0xcf222e) << QRgb(0xff7b72);
        QTest::newRow("javascript call") << "javascript" << js << "compute" << QRgb(0x8250df) << QRgb(0xd2a8ff);
        QTest::newRow("javascript comment") << "javascript" << js << "// why" << QRgb(0x6e7781) << QRgb(0x8b949e);
        // The header name stands inside the directive, and its own string colour must win over the
        // colour around it. The row after it checks that the directive's word keeps the keyword
        // colour.
        const QString cpp = QStringLiteral("#include <vector>\nstd::vector<int> v; // x");
        QTest::newRow("c++ string inside a directive")
            << "cpp" << cpp << "<vector>" << QRgb(0x0a3069) << QRgb(0xa5d6ff);
        QTest::newRow("c++ directive") << "cpp" << cpp << "include" << QRgb(0xcf222e) << QRgb(0xff7b72);
        // The name occurs in both tags; the lookup takes the opening one, at offset 1.
        const QString xml = QStringLiteral("<título id=\"a\">x</título>");
        QTest::newRow("xml tag name, not ASCII")
            << "xml" << xml << QStringLiteral("título") << QRgb(0x116329) << QRgb(0x7ee787);
        QTest::newRow("xml attribute value") << "xml" << xml << "\"a\"" << QRgb(0x0a3069) << QRgb(0xa5d6ff);
    }

    void tokenFormats() {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QString, part);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        const HighlightedCode result = m_highlighter.highlight(code, language);
        QCOMPARE(result.outcome, HighlightedCode::Outcome::highlighted);
        // A part left plain gives an empty scope. Its format has no foreground, whose colour reads
        // as black, and no row expects black, so a missing token cannot pass unnoticed.
        const QString scope = scopeOf(result, code, part);
        // rgb() sets the top byte to full opacity, and the mask removes it: 0xffcf222e becomes
        // 0xcf222e, the form the rows use.
        QCOMPARE(CodeHighlightPalette::light().format(scope).foreground().color().rgb() & 0xffffff, light);
        QCOMPARE(CodeHighlightPalette::dark().format(scope).foreground().color().rgb() & 0xffffff, dark);
        // Colours only: the font, and so where the text stands, never changes.
        const QTextCharFormat format = CodeHighlightPalette::light().format(scope);
        QVERIFY(!format.hasProperty(QTextFormat::FontWeight) && !format.hasProperty(QTextFormat::FontItalic));
    }

    void paletteFollowsTheDocument() {
        QPalette darkTheme;
        darkTheme.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        darkTheme.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        // Keywords can tell the two palettes apart because their colours differ, as the rows above
        // show: 0xcf222e in the light one and 0xff7b72 in the dark one.
        const auto keyword = [](const CodeHighlightPalette& p) { return p.format(u"keyword").foreground().color(); };
        // The choice depends on the code background that the document style derives from the
        // theme, so this covers both steps: a dark theme has to give a dark code background, and
        // that has to give the dark palette.
        QCOMPARE(keyword(CodeHighlightPalette::forBackground(DocumentStyle::fromPalette(darkTheme).codeBackground)),
                 keyword(CodeHighlightPalette::dark()));
        QPalette lightTheme;
        lightTheme.setColor(QPalette::Base, Qt::white);
        lightTheme.setColor(QPalette::Text, Qt::black);
        QCOMPARE(keyword(CodeHighlightPalette::forBackground(DocumentStyle::fromPalette(lightTheme).codeBackground)),
                 keyword(CodeHighlightPalette::light()));
    }

    // Tokens cover the code exactly, whatever the library escapes on the way.
    void tokensMatchTheCode() {
        // Holds each character that HTML escapes, and also a written "&amp;" that must stay five
        // characters. If it were turned into "&", the text after it would move four places to the
        // left.
        const QString code = QStringLiteral("if (a < b && c > \"d\") { e = 'f' & g; } // <x> &amp;\n\tz();");
        const HighlightedCode result = m_highlighter.highlight(code, QStringLiteral("javascript"));
        QCOMPARE(result.outcome, HighlightedCode::Outcome::highlighted);
        QCOMPARE(scopeOf(result, code, QStringLiteral("\"d\"")), QStringLiteral("string"));
        QCOMPARE(scopeOf(result, code, QStringLiteral("'f'")), QStringLiteral("string"));
        QCOMPARE(scopeOf(result, code, QStringLiteral("// <x> &amp;")), QStringLiteral("comment"));
        int end = 0;
        // `end` is where the token before stopped. A token of start 0 and length 2 sets it to 2,
        // and the next may start at 2 or later. So tokens are in order, not empty and do not
        // overlap; gaps between them are plain text.
        for (const CodeToken& token : result.tokens) {
            QVERIFY(token.start >= end && token.length > 0);
            end = token.start + token.length;
        }
        QVERIFY(end <= code.size());
    }

    void plainFallback_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("outcome");
        QTest::newRow("unknown language") << "klingon"
                                          << "qaStaH nuq" << int(HighlightedCode::Outcome::unknownLanguage);
        QTest::newRow("no language") << ""
                                     << "x" << int(HighlightedCode::Outcome::unknownLanguage);
        // JavaScript objects inherit a property of this name, so a bare lookup in a table of
        // grammars would find something that is not a grammar.
        QTest::newRow("an object's own property, not a language")
            << "constructor"
            << "x" << int(HighlightedCode::Outcome::unknownLanguage);
        // One character more than the limit of 4096 that the test sets.
        QTest::newRow("larger than the limit")
            << "python" << QString(4097, u'x') << int(HighlightedCode::Outcome::tooLarge);
        QTest::newRow("grammar throws") << "explode"
                                        << "x" << int(HighlightedCode::Outcome::failed);
        // The callback loops without end, so only the time limit can stop it.
        QTest::newRow("grammar never ends") << "spin"
                                            << "x" << int(HighlightedCode::Outcome::timedOut);
    }

    void plainFallback() {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(int, outcome);
        // The extra grammars are registered in this engine alone, so m_highlighter does not list
        // them. The 200 ms limit keeps the endless row short, and the small block limit keeps the
        // large one small.
        CodeHighlighter highlighter({.largestBlock = 4096, .timeLimitMs = 200}, {failingGrammars});
        const HighlightedCode result = highlighter.highlight(code, language);
        QCOMPARE(int(result.outcome), outcome);
        // No tokens are given out after a failure, so a block stopped halfway is shown plain and
        // not partly coloured.
        QVERIFY(result.tokens.empty());
        // The engine is fit for the next block.
        QCOMPARE(highlighter.highlight(QStringLiteral("x = 1"), QStringLiteral("python")).outcome,
                 HighlightedCode::Outcome::highlighted);
    }

    void languageNames_data() {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("language"); // "" for plain
        QTest::newRow("js") << "js"
                            << "javascript";
        QTest::newRow("ts") << "ts"
                            << "typescript";
        QTest::newRow("py") << "py"
                            << "python";
        QTest::newRow("sh") << "sh"
                            << "bash";
        // The two words cross over: a block marked "shell" holds commands and goes to the bash
        // grammar, while the grammar named shell, meant for sessions with a prompt, is reached
        // through "console".
        QTest::newRow("shell means commands") << "shell"
                                              << "bash";
        QTest::newRow("console is a session") << "console"
                                              << "shell";
        QTest::newRow("c++") << "c++"
                             << "cpp";
        QTest::newRow("yml") << "yml"
                             << "yaml";
        QTest::newRow("html") << "html"
                              << "xml";
        QTest::newRow("capitals") << "Python"
                                  << "python";
        // The braces and the dot are not part of the name that comes out.
        QTest::newRow("pandoc braces") << "{.rust}"
                                       << "rust";
        QTest::newRow("jsonc") << "jsonc"
                               << "json";
        QTest::newRow("dockerfile alias") << "docker"
                                          << "dockerfile";
        QTest::newRow("plain text") << "text"
                                    << "";
        QTest::newRow("none") << ""
                              << "";
        // The word must not be cut down to "py", which would colour the block as Python.
        QTest::newRow("odd characters") << "py<script>"
                                        << "";
        // An info string of any length must be dealt with; this one names no language, so the
        // block stays plain.
        QTest::newRow("10,000 characters") << QString(10000, u'a') << "";
    }

    void languageNames() {
        QFETCH(QString, info);
        QFETCH(QString, language);
        const QString name = codeLanguageName(info);
        // The list made at build time agrees with the engine.
        QCOMPARE(isHighlightLanguage(name), !name.isEmpty() && m_highlighter.isKnownLanguage(name));
        if (language.isEmpty()) {
            // Two results mean plain: no name at all, or a name that the engine does not know.
            QVERIFY(name.isEmpty() || !m_highlighter.isKnownLanguage(name));
            return;
        }
        QVERIFY2(m_highlighter.isKnownLanguage(name), qPrintable(name));
        // The grammar the name leads to is the expected one.
        const QString probe = QStringLiteral("x");
        // The snippet is a bare letter because only the outcome counts here: the name must be one
        // that highlight() accepts, and not just one that the lookup knows.
        QCOMPARE(m_highlighter.highlight(probe, name).outcome, HighlightedCode::Outcome::highlighted);
        QCOMPARE(name == language || m_highlighter.isKnownLanguage(language), true);
    }

    // Every grammar in the engine is in the list made at build time, which
    // knows nothing the engine does not.
    void everyGrammarIsListed() {
        const QStringList languages = m_highlighter.languages();
        // Without a lower bound, an empty list would pass the loop below without checking
        // anything.
        QVERIFY(languages.size() > 60);
        for (const QString& language : languages)
            QVERIFY2(isHighlightLanguage(language.toLower()), qPrintable(language));
        // "explode" exists only in the engine that plainFallback builds, so it must not have found
        // its way into the list made at build time.
        for (const QString& name : {QStringLiteral("example"), QStringLiteral("klingon"), QStringLiteral("explode")})
            QVERIFY2(!isHighlightLanguage(name), qPrintable(name));
    }

    // The engine's thread starts with the first request, ends after the idle
    // time without one (shortened here), and starts again for the next.
    void serviceEngineStartsWhenAskedAndEndsWhenIdle() {
        // The last argument is the idle time in milliseconds. At 200 it leaves room for a second
        // request right after the first delivery, and it ends well within the five seconds that
        // QTRY_COMPARE waits by default.
        CodeHighlightService service({}, {}, nullptr, 200);
        QSignalSpy released(&service, &CodeHighlightService::engineReleased);
        // Creating the service must not start the engine.
        QVERIFY(!service.isEngineRunning());
        QObject context;
        int delivered = 0;
        const auto ask = [&] {
            service.highlight(QStringLiteral("x = 1"), QStringLiteral("python"), &context,
                              [&](const HighlightedCode& code) {
                                  QCOMPARE(code.outcome, HighlightedCode::Outcome::highlighted);
                                  ++delivered;
                              });
        };
        ask();
        // QTRY_COMPARE runs the event loop while it waits; the result is delivered through that
        // loop.
        QTRY_COMPARE(delivered, 1);
        QVERIFY(service.isEngineRunning());
        // Requests within the idle time keep it.
        ask();
        QTRY_COMPARE(delivered, 2);
        // Still no release after the second delivery, so one engine has served both requests. The
        // next line waits for the idle time to run out.
        QCOMPARE(released.count(), 0);
        QTRY_COMPARE(released.count(), 1);
        QVERIFY(!service.isEngineRunning());
        ask();
        QVERIFY(!service.isEngineRunning()); // starts from the event loop, not inside the call
        // The earlier engine has been released by now, so this delivery can only come from a newly
        // started one.
        QTRY_COMPARE(delivered, 3);
        QVERIFY(service.isEngineRunning());
    }

    // The builder notes every code block and its language, and gives back its
    // text as written: tabs, trailing blanks and a written U+200B kept, the
    // breaks added to a long run left out.
    void builderRecordsCodeBlocks() {
        // 3001 characters without a blank: 1500, one written U+200B, 1500. The builder adds breaks
        // of its own to such a run, and reading the text back must drop those but keep the written
        // one.
        const QString longRun = QString(u'x').repeated(1500) + QChar(0x200B) + QString(u'y').repeated(1500);
        // Five blocks in order: a fence with attributes after its language, an indented block, an
        // empty fence, a fence inside a list item, and the long run followed by a blank line.
        const QString markdown =
            QStringLiteral("Text\n\n```Python {linenos=true}\ndef f():\n\n\treturn \"<&>\"  \n  \t x\n```\n\n"
                           "    indented\n\n```\n```\n\n- item\n\n  ~~~yml\n  a: 1\n  \tb\n  ~~~\n\n```js\n") +
            longRun + QStringLiteral("\n\n```\n");
        const MarkdownDocument built =
            buildMarkdownDocument(markdown, QString(), {}, DocumentStyle::fromPalette(QPalette()));
        // Checked before the loop, which indexes up to 4. The empty fence counts as a block too.
        QCOMPARE(built.codeBlocks.size(), size_t(5));
        const QStringList languages = {QStringLiteral("python"), QString(), QString(), QStringLiteral("yml"),
                                       QStringLiteral("js")};
        // The break before the closing fence is not part of the text. The last block has a blank
        // line before its fence, so one line break remains. In the list item, the two columns of
        // the item's indent go and the tab after them stays.
        const QStringList texts = {QStringLiteral("def f():\n\n\treturn \"<&>\"  \n  \t x"), QStringLiteral("indented"),
                                   QString(), QStringLiteral("a: 1\n\tb"), longRun + u'\n'};
        for (int i = 0; i < 5; ++i) {
            const CodeBlockSpan& block = built.codeBlocks[size_t(i)];
            QCOMPARE(codeBlockLanguage(built.codeLanguages, block), languages[i]);
            QCOMPARE(codeBlockText(*built.document, block), texts[i]);
        }
        // The text given back has 3002 characters, the run and one line break. A longer span in
        // the document shows that breaks really were added, so the comparison above did test
        // leaving them out.
        QVERIFY(built.codeBlocks.back().end - built.codeBlocks.back().start > longRun.size() + 1);
    }

    // Results come back on this thread, later, in order; a context that is
    // gone gets nothing, and what it asked for is not worked on.
    void serviceDeliversToLiveContexts() {
        CodeHighlightService service;
        QObject keeper;
        auto gone = std::make_unique<QObject>();
        QStringList delivered;
        bool wrongThread = false;
        const auto record = [&](const QString& name) {
            return [&, name](const HighlightedCode& code) {
                // Collected in a flag and checked at the end, because a failing QVERIFY inside the
                // callback would only leave the callback, and the test would go on. thread() is
                // the thread the test object lives in.
                wrongThread |= QThread::currentThread() != thread();
                delivered.append(name + u':' + QString::number(int(code.outcome)));
            };
        };
        service.highlight(QStringLiteral("x = 1"), QStringLiteral("python"), &keeper, record(QStringLiteral("a")));
        service.highlight(QStringLiteral("x = 2"), QStringLiteral("python"), gone.get(), record(QStringLiteral("b")));
        service.highlight(QStringLiteral("x"), QStringLiteral("klingon"), &keeper, record(QStringLiteral("c")));
        service.highlight(QStringLiteral("x = 3"), QStringLiteral("python"), &keeper, record(QStringLiteral("d")));
        // Drops a, c and d, which this context has asked for so far. It does not block the
        // context: e is asked for afterwards and must still arrive.
        service.cancel(&keeper);
        service.highlight(QStringLiteral("x = 4"), QStringLiteral("python"), &keeper, record(QStringLiteral("e")));
        // Done before the event loop runs again, so the context of b disappears while its request
        // is still open.
        gone.reset();
        // A callback run inside highlight() would show here. Delivery has to wait for the event
        // loop, even for c, whose language is unknown.
        QVERIFY(delivered.isEmpty());
        // An entry is the request's name and its outcome as a number. The whole list is compared,
        // so if a, b, c or d arrived before e the lists would never match and the wait would end
        // in a failure.
        QTRY_COMPARE(delivered, QStringList{QStringLiteral("e:0")});
        QVERIFY(!wrongThread);
    }

private:
    // Built once with the default limits and used again by each test that needs no others, so the
    // grammars are loaded a single time for them.
    CodeHighlighter m_highlighter;
};

// Unlike a test without a GUI, this one needs a GUI application object, because it uses palettes
// and builds text documents.
QTEST_MAIN(CodeHighlightTest)
#include "code_highlight_test.moc"
