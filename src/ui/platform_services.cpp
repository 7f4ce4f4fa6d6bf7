/*
 * Implements file picking and link opening with Qt's own desktop facilities and bundles both with
 * the settings factory into one PlatformServices value. Picking is asynchronous: the call returns
 * at once and the answer comes later through the callback. A URL reaches the desktop when its
 * scheme is on a short list.
 */
#include "platform_services.h"

#include "preferences.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>

void SystemFilePicker::pickMarkdownFile(QWidget* parent, std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Markdown and text files (*.md *.markdown *.txt)"));
    dialog->setWindowModality(Qt::WindowModal);
    // fileSelected and rejected are exclusive; the flag keeps `done` to one call.
    auto answered = std::make_shared<bool>(false);
    // The dialog is also the context object, so this connection and its copy of `done` end with
    // the dialog.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
        if (*answered)
            return;
        *answered = true;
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

bool SystemUrlLauncher::isAllowedScheme(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

bool SystemUrlLauncher::canLaunch(const QUrl& url) { return url.isValid() && isAllowedScheme(url); }

bool SystemUrlLauncher::launch(const QUrl& url) { return isAllowedScheme(url) && QDesktopServices::openUrl(url); }

PlatformServices PlatformServices::system() {
    PlatformServices services;
    services.openSettings = [] { return Preferences::open(); };
    services.filePicker = std::make_shared<SystemFilePicker>();
    services.urlLauncher = std::make_shared<SystemUrlLauncher>();
    return services;
}
