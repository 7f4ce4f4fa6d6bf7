#pragma once

#include "text_source.h"

#include <QByteArray>
#include <QSettings>
#include <memory>

// The preference store: QSettings in a compact format of our own. Each value is
// written as length-prefixed raw bytes, so storing the browsing state (megabytes
// of Markdown) costs little more than writing those bytes, where the INI format
// escapes every character. Writes stay atomic: QSettings replaces the file whole.
namespace Preferences {

QSettings::Format format();

// The application's store (organisation and application "Quorlin").
std::unique_ptr<QSettings> open();
// A store in a given file, for tests and tools.
std::unique_ptr<QSettings> openFile(const QString& path);

// The first label of the home site's host followed by a dot: links to hosts
// starting with it count as Markdown links. Read from the "homeSiteHostPrefix"
// setting when present, "quorlin." otherwise.
QString homeSiteHostPrefix();

// Text the store asks its source for while it writes the file, so a value of
// tens of megabytes (the browsing state) is never held whole, as UTF-8 or as
// a QString: the same bytes in the file as the QString of that text. Read
// back, it is a QString like any text.
struct StreamedText {
    std::shared_ptr<const TextSource> source;
};

// The file format itself: false when the file breaks it (QSettings then
// reports a format error and keeps nothing of it).
bool readStore(QIODevice& device, QSettings::SettingsMap& map);
bool writeStore(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace Preferences
