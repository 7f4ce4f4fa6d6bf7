/*
 * Shows the desktop's file and print dialogs without blocking and hands allowed addresses to the
 * default handler. Each picker builds a window-modal dialog that deletes itself on close and
 * returns at once; the answer comes later through the caller's callback. Both launcher methods ask
 * mayOpenInSystem, so a refused address does not reach QDesktopServices.
 * PlatformServices::system() bundles these with the settings factory and leaves mayWriteState
 * unset.
 */
#include "platform_services.h"

#include "address_resolution.h"
#include "document_file_names.h"
#include "preferences.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Opens the dialog without blocking. fileSelected and rejected are exclusive;
// the flag keeps `done` to one call.
void openForOneAnswer(QFileDialog* dialog, std::function<void(std::optional<QString>)> done) {
    // On the heap and shared by both lambdas, because they run after this function has returned.
    // The connections hold the last copies, so the flag goes away with the dialog.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
        if (*answered)
            return;
        *answered = true;
        // An empty name is reported as no choice, the same as a cancelled dialog.
        done(file.isEmpty() ? std::nullopt : std::optional<QString>(file));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
        if (*answered)
            return;
        *answered = true;
        done(std::nullopt);
    });
    dialog->open();
}

} // namespace

void SystemFilePicker::pickMarkdownFile(QWidget* parent, std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Markdown and text files (%1)").arg(documentFileNamePatterns().join(u' ')));
    dialog->setWindowModality(Qt::WindowModal);
    openForOneAnswer(dialog, std::move(done));
}

void SystemFilePicker::pickPdfFile(QWidget* parent, const QString& suggestedPath,
                                   std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    // Added to a name typed without a suffix: notes becomes notes.pdf.
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(suggestedPath);
    dialog->setWindowModality(Qt::WindowModal);
    openForOneAnswer(dialog, std::move(done));
}

void SystemPrinterPicker::pickPrinter(QWidget* parent, std::function<void(std::shared_ptr<QPrinter>)> done) {
    // The dialog keeps only a raw pointer to the printer. The copy captured by the accepted
    // handler keeps it alive while the dialog is open.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // accepted and rejected are exclusive, and the dialog is gone after either.
    QObject::connect(dialog, &QDialog::accepted, dialog, [done, printer] { done(printer); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done] { done(nullptr); });
    dialog->open();
}

bool SystemUrlLauncher::canLaunch(const QUrl& url) { return url.isValid() && mayOpenInSystem(url); }

// Checks again because launch can be called without canLaunch; a refused address returns false
// before openUrl runs.
bool SystemUrlLauncher::launch(const QUrl& url) { return mayOpenInSystem(url) && QDesktopServices::openUrl(url); }

PlatformServices PlatformServices::system() {
    PlatformServices services;
    services.openSettings = [] { return Preferences::open(); };
    services.filePicker = std::make_shared<SystemFilePicker>();
    services.urlLauncher = std::make_shared<SystemUrlLauncher>();
    services.printerPicker = std::make_shared<SystemPrinterPicker>();
    return services;
}
