#pragma once

// Builds a real browser screen over a QSettings file in a temporary folder, with
// the file dialog and the URL launcher answered by the test.
#include "browser_column.h"
#include "browser_screen.h"
#include "browser_screen_state.h"
#include "preferences.h"
#include "state_store.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

class FakeFilePicker : public FilePicker {
public:
    std::optional<QString> answer;
    int calls = 0;
    void pickMarkdownFile(QWidget*, std::function<void(std::optional<QString>)> done) override {
        ++calls;
        done(answer);
    }
    std::optional<QString> pdfAnswer;
    QString suggestedPdfPath;
    void pickPdfFile(QWidget*, const QString& suggestedPath,
                     std::function<void(std::optional<QString>)> done) override {
        suggestedPdfPath = suggestedPath;
        done(pdfAnswer);
    }
};

// Answers the print dialog with a printer that writes a PDF file, or cancels.
class FakePrinterPicker : public PrinterPicker {
public:
    std::optional<QString> outputFile;
    int fromPage = 0; // with toPage, the pages the reader chose; 0 for all
    int toPage = 0;
    int calls = 0;
    void pickPrinter(QWidget*, std::function<void(std::shared_ptr<QPrinter>)> done) override;
};

class FakeUrlLauncher : public UrlLauncher {
public:
    bool accepts = true;
    QList<QUrl> launched;
    bool canLaunch(const QUrl&) override { return accepts; }
    bool launch(const QUrl& url) override {
        launched.append(url);
        return true;
    }
};

inline void FakePrinterPicker::pickPrinter(QWidget*, std::function<void(std::shared_ptr<QPrinter>)> done) {
    ++calls;
    if (!outputFile) {
        done(nullptr);
        return;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(*outputFile);
    printer->setFromTo(fromPage, toPage);
    done(printer);
}

struct ScreenFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakePrinterPicker> printers = std::make_shared<FakePrinterPicker>();
    ScreenTimings timings;

    QString settingsPath() const { return dir.filePath("Quorlin.conf"); }

    PlatformServices services() const {
        PlatformServices s;
        const QString path = settingsPath();
        s.openSettings = [path] { return Preferences::openFile(path); };
        s.filePicker = picker;
        s.urlLauncher = launcher;
        s.printerPicker = printers;
        s.timings = timings;
        return s;
    }

    // A shown screen that has restored its state and started its loads.
    std::unique_ptr<BrowserScreen> open() const {
        auto screen = std::make_unique<BrowserScreen>(services());
        screen->resize(1000, 700);
        screen->show();
        screen->start();
        return screen;
    }

    std::optional<BrowserState> saved() const {
        QSettings settings(settingsPath(), Preferences::format());
        return StateStore::restore(settings);
    }

    void store(const BrowserState& state) const {
        QSettings settings(settingsPath(), Preferences::format());
        StateStore::save(settings, state);
    }
};
