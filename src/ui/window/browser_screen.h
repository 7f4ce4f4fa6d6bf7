#pragma once

#include "platform_services.h"
#include "print_source.h"

#include <QWidget>
#include <memory>

class BrowserColumn;
class BrowserScreenState;
class OutlinePreferences;
class FilePicker;
class PrinterPicker;
class QNetworkAccessManager;
class QProgressBar;
class TabModel;
class ZoomController;

// The one screen: the progress bar while the first content arrives, and the two
// columns side by side, each half the width.
class BrowserScreen : public QWidget {
    Q_OBJECT
public:
    explicit BrowserScreen(PlatformServices services, QWidget* parent = nullptr);
    ~BrowserScreen() override;

    // Restores the saved state and starts loading the active tabs.
    void start();

    BrowserScreenState* state() const { return m_state; }
    BrowserColumn* column(bool isLeftColumn) const { return isLeftColumn ? m_left : m_right; }
    QProgressBar* progressBar() const { return m_progress; }
    QNetworkAccessManager* network() const { return m_network; }
    ZoomController* zoom() const { return m_zoom; }

    void redraw();

    // The column holding the keyboard focus; the left one when neither does.
    bool isFocusInLeftColumn() const;

    // What F6 and Shift+F6 move the focus between, in order: the left
    // document, the right document, then each column's tab strip, outline and
    // find field, left column first. Panes not on screen are left out.
    QList<QWidget*> focusPanes() const;
    // Moves the focus to the next pane (the previous one when !forward),
    // from the pane that holds it, or from the focused column's document.
    void moveFocusToPane(bool forward);

private:
    void addShortcuts();
    void showZoom();
    void toggleOutline(bool isLeftColumn);
    // What printing needs of a tab, kept on screen or not.
    PrintSource printSourceOf(const BrowserColumn& column, const TabModel& tab) const;
    void printActiveDocument(bool isLeftColumn);
    void exportPdf(bool isLeftColumn, int index);
    // Gives the reader's document the focus once one is on screen, unless
    // the reader has put it elsewhere already.
    void focusDocumentAfterStart();

    QNetworkAccessManager* m_network;
    BrowserScreenState* m_state;
    QProgressBar* m_progress;
    ZoomController* m_zoom;
    std::unique_ptr<OutlinePreferences> m_outlinePreferences;
    std::shared_ptr<FilePicker> m_filePicker;
    std::shared_ptr<PrinterPicker> m_printerPicker;
    BrowserColumn* m_left = nullptr;
    BrowserColumn* m_right = nullptr;
    bool m_documentFocusPending = false;
};
