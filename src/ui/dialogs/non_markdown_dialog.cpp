/*
 * Asks the reader whether an address should go to the default browser, in wording fitted to its
 * content type. The constructor takes a noun and a bare media type from the two static helpers,
 * then adds labels, a check box and buttons from top to bottom. It opens nothing itself: the
 * choice is the dialog's accept or reject result. The check box reports separately, at the moment
 * it is toggled, whichever button ends the dialog later.
 */
#include "non_markdown_dialog.h"

#include "media_type.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Kinds without a case of their own fall to "file", so the sentences built around the noun always
// have one.
QString NonMarkdownDialog::describe(const QString& contentType) {
    switch (contentKindOf(contentType)) {
    case ContentKind::Html:
        return QStringLiteral("webpage");
    case ContentKind::Pdf:
        return QStringLiteral("PDF document");
    case ContentKind::Image:
        return QStringLiteral("image");
    case ContentKind::Video:
        return QStringLiteral("video");
    case ContentKind::Audio:
        return QStringLiteral("audio file");
    default:
        return QStringLiteral("file");
    }
}

QString NonMarkdownDialog::mediaType(const QString& contentType) {
    if (contentType.isEmpty())
        return QStringLiteral("non-markdown");
    return mediaTypeEssence(contentType);
}

// Cuts the address to at most two lines of the label's width, ending in an ellipsis.
static QString elideToTwoLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QString firstLine;
    int i = 0;
    // Breaks between characters, not words, as an address seldom has spaces. The whole line is
    // measured again with the next character added, and i ends as the index where the second line
    // starts.
    for (; i < text.size(); ++i) {
        if (metrics.horizontalAdvance(firstLine + text.at(i)) > width)
            break;
        firstLine += text.at(i);
    }
    if (i >= text.size())
        return text;
    return firstLine + QLatin1Char('\n') + metrics.elidedText(text.mid(i), Qt::ElideRight, width);
}

NonMarkdownDialog::NonMarkdownDialog(const QString& address, const QString& contentType, bool alwaysOpen,
                                     QWidget* parent)
    : QDialog(parent) {
    const QString description = describe(contentType);
    setWindowTitle(QStringLiteral("Open %1?").arg(description));
    const int textWidth = 420;

    auto* layout = new QVBoxLayout(this);
    // A pixelSize of 0 keeps the label's own font size. The label is returned so that the address
    // label can be changed further.
    auto addLabel = [&](const QString& text, int pixelSize = 0, bool bold = false) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        // Plain text shows any markup in the content type or address as it is written instead of
        // interpreting it.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
        layout->addWidget(label);
        return label;
    };
    addLabel(QStringLiteral("This link points to a %1 that cannot be displayed in Quorlin.").arg(description));
    addLabel(QStringLiteral("Would you like to open it in your default browser?"));

    // Starts empty because the cut depends on the final font: the address is measured in 12-pixel
    // italics, and the text is set after that font is known.
    auto* addressLabel = addLabel(QString(), 12);
    QFont addressFont = addressLabel->font();
    addressFont.setItalic(true);
    addressLabel->setFont(addressFont);
    // With wrapping off, the line break put in by elideToTwoLines is the one that counts.
    addressLabel->setWordWrap(false);
    addressLabel->setText(elideToTwoLines(address, addressFont, textWidth));
    addressLabel->setToolTip(address);
    addressLabel->setForegroundRole(QPalette::PlaceholderText);

    layout->addSpacing(6);
    addLabel(QStringLiteral("Technical Details:"), 12, true);
    addLabel(QStringLiteral("Content-Type: ") + mediaType(contentType), 12);

    m_always = new QCheckBox(QStringLiteral("Always open in browser (don't ask again)"), this);
    // Set before the signal is connected, so the initial state is not reported as a change by the
    // reader.
    m_always->setChecked(alwaysOpen);
    connect(m_always, &QCheckBox::toggled, this, &NonMarkdownDialog::alwaysOpenToggled);
    layout->addWidget(m_always);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_open = buttons->addButton(QStringLiteral("Open in Browser"), QDialogButtonBox::AcceptRole);
    // Enter must not hand the address to another program.
    m_open->setAutoDefault(false);
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_open, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Allows 40 pixels beyond the width the address was cut to, 460 in all, for the margins around
    // the labels.
    setMinimumWidth(textWidth + 40);
}
