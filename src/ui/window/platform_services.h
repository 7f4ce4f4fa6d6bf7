#pragma once

#include "scroll_memory.h"

#include <QSettings>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

// The system file-open dialog. The answer arrives later through `done`, with the
// chosen file's absolute path or nothing (cancelled or failed).
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual void pickMarkdownFile(QWidget* parent, std::function<void(std::optional<QString> path)> done) = 0;
    // A file to write a PDF to, starting from suggestedPath.
    virtual void pickPdfFile(QWidget* parent, const QString& suggestedPath,
                             std::function<void(std::optional<QString> path)> done) = 0;
};

// The system print dialog. The answer arrives later through `done`: the
// printer as the user set it up, or null (cancelled).
class PrinterPicker {
public:
    virtual ~PrinterPicker() = default;
    virtual void pickPrinter(QWidget* parent, std::function<void(std::shared_ptr<QPrinter> printer)> done) = 0;
};

// Opens addresses in the system's default handler (the web browser for web addresses).
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool canLaunch(const QUrl& url) = 0;
    virtual bool launch(const QUrl& url) = 0;
};

// The product's file dialog: QFileDialog, window-modal and non-blocking.
class SystemFilePicker : public FilePicker {
public:
    void pickMarkdownFile(QWidget* parent, std::function<void(std::optional<QString> path)> done) override;
    void pickPdfFile(QWidget* parent, const QString& suggestedPath,
                     std::function<void(std::optional<QString> path)> done) override;
};

// The product's print dialog: QPrintDialog, window-modal and non-blocking.
class SystemPrinterPicker : public PrinterPicker {
public:
    void pickPrinter(QWidget* parent, std::function<void(std::shared_ptr<QPrinter> printer)> done) override;
};

// The product's launcher: hands on only what mayOpenInSystem allows.
class SystemUrlLauncher : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) override;
    bool launch(const QUrl& url) override;
};

struct ScreenTimings {
    int loadTimeoutMs = 8000;     // the screen's guard on a whole tab load
    int requestTimeoutMs = 10000; // the loading service's limit on one web exchange
    int fileSettleMs = 200;       // a changed local file is reloaded once quiet this long...
    int fileSettleMaxMs = 1000;   // ...or this long after its first change, if it never settles
    ColumnTimings column;
};

// Everything the screen needs from the outside world; tests replace parts of it.
struct PlatformServices {
    std::function<std::unique_ptr<QSettings>()> openSettings;
    std::shared_ptr<FilePicker> filePicker;
    std::shared_ptr<UrlLauncher> urlLauncher;
    std::shared_ptr<PrinterPicker> printerPicker;
    ScreenTimings timings;
    // Whether this process may write the saved state and geometry now (one
    // process at a time does); unset means always.
    std::function<bool()> mayWriteState;

    // The real ones: the application's QSettings, QFileDialog, QPrintDialog and QDesktopServices.
    static PlatformServices system();
};
