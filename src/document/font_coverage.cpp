/*
 * Tells which characters belong to a script that no installed family supports, and makes the
 * format that draws them without font fallback. withoutFontSearch notes each font it makes in a
 * property of the document, and loadFontsWithoutSearch reads that list, so it has nothing to load
 * until such formats have been made.
 */
#include "font_coverage.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextDocument>
#include <array>
#include <utility>

namespace font_coverage {

namespace {

constexpr std::array<std::pair<QChar::Script, QFontDatabase::WritingSystem>, 14> shapedScripts{{
    {QChar::Script_Syriac, QFontDatabase::Syriac},
    {QChar::Script_Thaana, QFontDatabase::Thaana},
    {QChar::Script_Nko, QFontDatabase::Nko},
    {QChar::Script_Devanagari, QFontDatabase::Devanagari},
    {QChar::Script_Bengali, QFontDatabase::Bengali},
    {QChar::Script_Gurmukhi, QFontDatabase::Gurmukhi},
    {QChar::Script_Gujarati, QFontDatabase::Gujarati},
    {QChar::Script_Oriya, QFontDatabase::Oriya},
    {QChar::Script_Tamil, QFontDatabase::Tamil},
    {QChar::Script_Telugu, QFontDatabase::Telugu},
    {QChar::Script_Kannada, QFontDatabase::Kannada},
    {QChar::Script_Malayalam, QFontDatabase::Malayalam},
    {QChar::Script_Sinhala, QFontDatabase::Sinhala},
    {QChar::Script_Khmer, QFontDatabase::Khmer},
}};

// The scripts above that no installed family claims, by QChar::Script.
std::array<bool, QChar::ScriptCount> missingScripts() {
    // Starts all false, so a script outside the table is never reported as missing.
    std::array<bool, QChar::ScriptCount> missing{};
    for (const auto& [script, writingSystem] : shapedScripts)
        missing[script] = QFontDatabase::families(writingSystem).isEmpty();
    return missing;
}

constexpr const char* notedFonts = "quorlinFontsWithoutSearch";

} // namespace

bool noFontShows(QChar c) {
    static const std::array<bool, QChar::ScriptCount> missing = missingScripts();
    return missing[c.script()];
}

QTextCharFormat withoutFontSearch(QTextCharFormat format, QTextDocument& document) {
    // Asked for by a generic name ("monospace"), Qt looks for the font
    // among every family all the same: it is named as it is installed.
    const QFont font = format.font().resolve(document.defaultFont());
    format.setFontFamilies(QStringList{QFontInfo(font).family()});
    // NoFontMerging is what stops the fallback to other families; it is or-ed in to keep the
    // strategy flags already set.
    format.setFontStyleStrategy(QFont::StyleStrategy(format.fontStyleStrategy() | QFont::NoFontMerging));
    QList<QFont> noted = document.property(notedFonts).value<QList<QFont>>();
    // Resolved again, now with the new family and strategy, so that the noted font equals the one
    // the format asks for. Equal fonts are noted once, and a document without the property starts
    // from an empty list.
    if (const QFont made = format.font().resolve(document.defaultFont()); !noted.contains(made)) {
        noted.append(made);
        document.setProperty(notedFonts, QVariant::fromValue(noted));
    }
    return format;
}

void loadFontsWithoutSearch(const QTextDocument& document) {
    // The height itself is not needed: asking for it makes Qt load the face.
    for (const QFont& font : document.property(notedFonts).value<QList<QFont>>())
        QFontMetricsF(font).height();
}

} // namespace font_coverage
