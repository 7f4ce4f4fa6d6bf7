#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// Markdown is kept as UTF-8 wherever it is held for long (tabs, views, loads):
// for most text half the memory of a QString of it, and what the parser reads.

// Strict UTF-8: the bytes less a byte order mark at the start; nothing when a
// sequence is malformed (a character cut short at the end included).
std::optional<QByteArray> checkedUtf8(QByteArray bytes);

// Whether two texts are the same: at once when they share their bytes, as
// copies of one text do (QByteArray's own comparison reads them all).
inline bool sameText(const QByteArray& a, const QByteArray& b) {
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

// The longest start of `utf8`, at most `length` bytes, that cuts no character in two.
QByteArrayView utf8Start(QByteArrayView utf8, qsizetype length);
