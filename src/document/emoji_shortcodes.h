#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The emoji GitHub shows for a shortcode name (":rocket:" without colons),
// from the gemoji data set.
std::optional<QString> emojiForShortcode(QStringView name);

// `text` with every ":name:" that names an emoji replaced by it. Text without
// a colon comes back unchanged at no cost.
QString replaceEmojiShortcodes(const QString& text);
