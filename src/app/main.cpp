/*
 * Runs the program in two stages. The command line is parsed and answered first, without an
 * application object, so help, version and errors return early. Only a normal run goes on to store
 * the chosen look, create the QApplication, hand the addresses to the application instance and
 * enter the event loop.
 */
#include "application_instance.h"
#include "command_line.h"
#include "desktop_color_scheme.h"
#include "memory_allocator.h"
#include "preferences.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <cstdio>

int main(int argc, char** argv) {
    tuneMemoryAllocator();
    QApplication::setOrganizationName(QStringLiteral("Quorlin"));
    QApplication::setApplicationName(QStringLiteral("Quorlin"));
    QApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));

    // Read before any window system is needed: --help works without a display.
    QStringList arguments;
    // Collected by hand because QCoreApplication::arguments() needs an application object, which
    // does not exist yet. The program's own name stays in as the first entry.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments, QDir::currentPath());
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(qPrintable(line.message), stdout);
        return 0;
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "quorlin: %s\nTry 'quorlin --help'.\n", qPrintable(line.message));
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // Choices of the look, kept from now on; "system" follows the desktop again.
    const auto keep = [](const char* key, const QString& value) {
        // An empty value means no choice came with this start, so the stored one stays as it is.
        if (value.isEmpty())
            return;
        const auto settings = Preferences::open();
        if (value == QLatin1String("system"))
            settings->remove(key);
        else
            settings->setValue(key, value);
        settings->sync();
    };
    keep(DesktopColorScheme::preferenceKey, line.colorScheme);
    keep(DesktopColorScheme::contrastKey, line.contrast);
    for (const QString& warning : line.warnings)
        std::fprintf(stderr, "quorlin: %s\n", qPrintable(warning));

    QApplication::setDesktopFileName(QStringLiteral("org.quorlin.Quorlin"));
    QApplication app(argc, argv);
    // Default-constructed QLocale objects made from here on use US English, whatever the system's
    // locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/desktop/org.quorlin.Quorlin.svg")));

    ApplicationInstance instance;
    // The code carried by finished becomes the return value of exec(), and so the exit status of
    // the process.
    QObject::connect(&instance, &ApplicationInstance::finished, &app, [](int code) { QCoreApplication::exit(code); });
    instance.start(line.addresses);
    return app.exec();
}
