#pragma once

#include "platform_services.h"

#include <QMainWindow>
#include <QTimer>

class BrowserScreen;
class StateWriter;

// The application window: places itself from the saved geometry, keeps that
// geometry saved after moves, resizes and (un)maximising, and holds the screen.
class QuorlinApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int moveSettleMs = 400;

    explicit QuorlinApp(PlatformServices services, QWidget* parent = nullptr);

    // Sizes and places the window, shows it, maximises it when saved so, and
    // starts the screen.
    void showFromSavedGeometry();
    void saveWindowState();

    BrowserScreen* screen() const { return m_screen; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Where the window's geometry goes; none when the state must not be written.
    StateWriter* geometryWriter() const;

    std::function<std::unique_ptr<QSettings>()> m_openSettings;
    std::function<bool()> m_mayWriteState;
    BrowserScreen* m_screen;
    QTimer m_settle; // continuous move/resize notifications end in one save
    bool m_placed = false;
};
