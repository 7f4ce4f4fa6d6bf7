/*
 * Obtains one address, either typed into a field or picked as a local file through a function the
 * caller supplies. Enter, the Load button and a finished pick all end in acceptWith, which stores
 * the answer and then accepts. Cancelling rejects the dialog and leaves the stored answer
 * untouched.
 */
#include "url_prompt_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

UrlPromptDialog::UrlPromptDialog(PickFile pickFile, QWidget* parent)
    : QDialog(parent), m_pickFile(std::move(pickFile)) {
    setWindowTitle(QStringLiteral("Enter URL"));
    setMinimumWidth(460);

    m_field = new QLineEdit(QStringLiteral("https://"), this);
    m_field->setPlaceholderText(QStringLiteral("Enter a URL to load"));
    // The field has no label beside it; the placeholder goes once the reader types.
    m_field->setAccessibleName(QStringLiteral("URL to load"));
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_field->setClearButtonEnabled(true);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Or choose a local file:"), this));
    fileRow->addStretch(1);
    m_browse = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Browse..."), this);
    // Keeps Browse from becoming the default button when it gains focus.
    m_browse->setAutoDefault(false);
    fileRow->addWidget(m_browse);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_load = buttons->addButton(QStringLiteral("Load"), QDialogButtonBox::AcceptRole);
    m_cancel->setAutoDefault(false);
    m_load->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addLayout(fileRow);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    connect(m_field, &QLineEdit::returnPressed, this, [this] { acceptWith(m_field->text()); });
    connect(m_load, &QPushButton::clicked, this, [this] { acceptWith(m_field->text()); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // Without a picker function the button does nothing.
        if (!m_pickFile)
            return;
        // The picker may answer long after this call, when the dialog is already destroyed; the
        // guarded pointer is null by then.
        QPointer<UrlPromptDialog> self(this);
        m_pickFile(this, [self](std::optional<QString> path) {
            if (self && path && !path->isEmpty() && self->isVisible())
                self->acceptWith(QStringLiteral("file://") + *path);
        });
    });
    m_field->setFocus();
}

// Showing a dialog focuses its field as a Tab would, which selects the whole
// text; the caret belongs after "https://" so that typing continues it.
void UrlPromptDialog::setVisible(bool visible) {
    // The base class must run first: it gives the focus that selects the text, which the lines
    // below undo.
    QDialog::setVisible(visible);
    if (visible) {
        m_field->deselect();
        m_field->end(false);
    }
}

void UrlPromptDialog::acceptWith(const QString& answer) {
    // Stored before accept(), whose signals may lead a listener to read answer() at once.
    m_answer = answer;
    accept();
}
