#pragma once

// Shared by the benchmarks: the corpus repeated to a size, and a timer.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Whole copies of the corpus, joined by `separator`, until at least `atLeast` bytes.
inline QByteArray corpusBytes(qsizetype atLeast, const QByteArray& separator = {}) {
    QFile file(QStringLiteral(QUORLIN_CORPUS "/commonmark-spec.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "corpus not found: %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    const QByteArray one = file.readAll();
    QByteArray text = one;
    text.reserve(atLeast + one.size() + separator.size());
    while (text.size() < atLeast)
        text += separator + one;
    return text;
}

inline QString corpusText(qsizetype atLeast, const QByteArray& separator = {}) {
    return QString::fromUtf8(corpusBytes(atLeast, separator));
}

// The median of `runs` timings of f, in milliseconds.
template <typename F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// md4c's parse alone, with the flags the document builder uses, as a median in milliseconds.
inline double parseOnlyMs(const QByteArray& utf8, int runs) {
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    return medianMs(runs, [&] { md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr); });
}
