#include "long_run_breaker.h"

#include "written_text_reader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

bool isBreakOpportunity(QChar c) {
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case LongRunBreaker::breakMark:
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case QChar::ObjectReplacementCharacter:
        return true;
    default:
        return c.category() == QChar::Separator_Space && c.decompositionTag() != QChar::NoBreak;
    }
}

// Never inside a surrogate pair or before a combining mark or joiner.
bool canBreakBefore(QStringView text, qsizetype i, QChar previous) {
    const QChar c = text[i];
    return !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D) && previous != QChar(0x200D);
}

} // namespace

void LongRunBreaker::insert(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    if (cursor.position() != m_end) {
        // Text inserted some other way may already have started the run.
        m_run = 0;
        m_sinceBreak = chunkLength;
        const QTextDocument* document = cursor.document();
        const int blockStart = cursor.block().position();
        for (int p = cursor.position() - 1; p >= blockStart && m_run < quietLength; --p) {
            if (isBreakOpportunity(document->characterAt(p)))
                break;
            ++m_run;
        }
    }
    QString broken;
    std::vector<qsizetype> writtenMarks; // U+200B of the text itself, in `broken`
    QChar previous;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBreakOpportunity(c)) {
            m_run = 0;
            m_sinceBreak = chunkLength;
            if (c == QChar(breakMark) && !broken.isNull())
                writtenMarks.push_back(broken.size());
        } else {
            if (m_run >= quietLength && m_sinceBreak >= chunkLength && canBreakBefore(text, i, previous)) {
                if (broken.isNull()) {
                    broken.reserve(text.size() + text.size() / chunkLength + 1);
                    broken.append(text.first(i));
                    for (qsizetype j = 0; j < i; ++j) {
                        if (text[j] == QChar(breakMark))
                            writtenMarks.push_back(j);
                    }
                }
                broken.append(QChar(breakMark));
                m_sinceBreak = 0;
            }
            ++m_run;
            ++m_sinceBreak;
        }
        if (!broken.isNull())
            broken.append(c);
        previous = c;
    }
    if (broken.isNull()) {
        cursor.insertText(text.toString(), format);
    } else {
        QTextCharFormat marked = format;
        marked.setProperty(markProperty, true);
        // The text's own U+200B are left unmarked, so that copying keeps them.
        qsizetype from = 0;
        for (const qsizetype at : writtenMarks) {
            cursor.insertText(broken.mid(from, at - from), marked);
            cursor.insertText(QString(QChar(breakMark)), format);
            from = at + 1;
        }
        cursor.insertText(broken.mid(from), marked);
    }
    m_end = cursor.position();
}

bool LongRunBreaker::touches(const QTextDocument& document, int from, int to) {
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < to && fragment.position() + fragment.length() > from &&
                fragment.charFormat().hasProperty(markProperty))
                return true;
        }
    }
    return false;
}

void LongRunBreaker::removeInsertedBreaks(QTextDocument& document) {
    struct Marked {
        int position;
        int length;
        QString text;
        QTextCharFormat format;
    };
    std::vector<Marked> marked;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(markProperty))
                marked.push_back({fragment.position(), fragment.length(), fragment.text(), fragment.charFormat()});
        }
    }
    // One edit per marked fragment, from the end so that positions hold.
    QTextCursor cursor(&document);
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        it->format.clearProperty(markProperty);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->text.remove(QChar(breakMark)), it->format);
    }
}

QString LongRunBreaker::writtenText(const QTextDocument& document, int from, int to, std::vector<int>* positions) {
    WrittenTextReader reader(from, to, positions);
    reader.readOn(document, std::numeric_limits<qsizetype>::max());
    return reader.takeText();
}
