#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

// Asks whether content that cannot be shown here should open in the default browser.
class NonMarkdownDialog : public QDialog {
    Q_OBJECT
public:
    NonMarkdownDialog(const QString& address, const QString& contentType, bool alwaysOpen, QWidget* parent);

    // "webpage", "PDF document", "image", "video", "audio file" or "file".
    static QString describe(const QString& contentType);
    // The media type without parameters; "non-markdown" when there is none.
    static QString mediaType(const QString& contentType);

    QCheckBox* alwaysOpenBox() const { return m_always; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void alwaysOpenToggled(bool checked);

private:
    QCheckBox* m_always;
    QPushButton* m_open;
    QPushButton* m_cancel;
};
