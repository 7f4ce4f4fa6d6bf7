#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// "Enter URL": an address typed, or a local file chosen through the file picker.
// The answer is the field's text as it stands (not trimmed or completed).
class UrlPromptDialog : public QDialog {
    Q_OBJECT
public:
    using PickFile = std::function<void(QWidget* parent, std::function<void(std::optional<QString>)> done)>;

    UrlPromptDialog(PickFile pickFile, QWidget* parent);

    QString answer() const { return m_answer; }
    QLineEdit* addressField() const { return m_field; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* loadButton() const { return m_load; }
    QPushButton* cancelButton() const { return m_cancel; }

    void setVisible(bool visible) override;

private:
    void acceptWith(const QString& answer);

    PickFile m_pickFile;
    QString m_answer;
    QLineEdit* m_field;
    QPushButton* m_browse;
    QPushButton* m_load;
    QPushButton* m_cancel;
};
