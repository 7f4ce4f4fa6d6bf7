#include "quorlin_app.h"
#include "quorlin_theme.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication::setOrganizationName(QStringLiteral("Quorlin"));
    QApplication::setApplicationName(QStringLiteral("Quorlin"));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QuorlinTheme::apply(false);

    QuorlinApp window(PlatformServices::system());
    window.showFromSavedGeometry();
    return app.exec();
}
