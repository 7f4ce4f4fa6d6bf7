#include "quorlin_app.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication::setOrganizationName(QStringLiteral("Quorlin"));
    QApplication::setApplicationName(QStringLiteral("Quorlin"));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    applyQuorlinTheme();

    QuorlinApp window(PlatformServices::system());
    window.showFromSavedGeometry();
    return app.exec();
}
