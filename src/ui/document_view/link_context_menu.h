#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class LinkDetector;
class QMenu;
class QPoint;

// The document's right-click menu additions: for a link, where to open it and
// copying its address; for an image, copying it or its address. The actions
// are put at the top of a menu built by the view; what they ask for is
// reported with signals, copying is done here.
class LinkContextMenu : public QObject {
    Q_OBJECT
public:
    struct Link {
        QString address;
        QString text;
        // Whether the system browser may be asked to open it (a web or file address).
        bool canOpenInSystemBrowser = false;
    };
    struct Image {
        QString address;
        QImage image; // as shown; null while it has not loaded
    };

    explicit LinkContextMenu(QObject* parent = nullptr);

    // Adds the actions for what is under the pointer, first in `menu`.
    void addActions(QMenu* menu, const std::optional<Link>& link, const std::optional<Image>& image);
    // The same for what lies at `position` in the viewport of `view`, the
    // document of the page at `pageAddress`.
    void addActionsAt(QMenu* menu, const LinkDetector& view, const QPoint& position, const QString& pageAddress);

signals:
    void openInOtherColumn(const QString& address, const QString& text);
    void openInThisColumn(const QString& address, const QString& text);
    void openInSystemBrowser(const QString& address);
};
