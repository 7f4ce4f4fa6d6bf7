/*
 * Turns the program's arguments into a CommandLine value and does nothing else: it prints nothing
 * and opens nothing. parse settles errors, help, version and option values in that order,
 * returning at the first that decides the outcome. What remains are positional arguments, each
 * passed through addressFor, which gives back an address or a reason for refusing it. Relative
 * paths are resolved against the directory passed in, not the process's own.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString fileAddress(const QString& absolutePath) { return QStringLiteral("file://") + absolutePath; }

// A letter, then letters, digits, "+", "." or "-" up to a colon. "notes:1.md" therefore seems to
// have a scheme, while "./notes:1.md" does not.
bool hasScheme(const QString& argument) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(argument).hasMatch();
}

} // namespace

QString CommandLine::addressFor(const QString& argument, const QString& currentDirectory, QString* warning) {
    // Gives the empty string that parse takes as a refusal; the reason is stored only if the
    // caller asked for it.
    auto refuse = [&](const QString& why) {
        if (warning)
            *warning = why;
        return QString();
    };
    if (argument.isEmpty())
        return refuse(QStringLiteral("ignoring an empty argument"));
    if (argument.size() > maxAddressLength)
        return refuse(QStringLiteral("ignoring an argument longer than %1 characters").arg(maxAddressLength));
    // OpenRequest::encode gives up the whole list for one address with a NUL, so refusing it here
    // costs this argument alone.
    if (argument.contains(QChar(0)))
        return refuse(QStringLiteral("ignoring an argument with a NUL character"));

    // An absolute argument ignores the directory; "../b.md" in "/home/docs" becomes "/home/b.md".
    const QString localPath = QDir::cleanPath(QDir(currentDirectory).absoluteFilePath(argument));
    // A file of that name wins over any reading as an address.
    if (!hasScheme(argument) || QFileInfo::exists(localPath))
        return fileAddress(localPath);
    if (argument.startsWith(QLatin1String("file://"))) {
        // File managers hand over encoded addresses; the file loader reads
        // paths as written, so a literal path that exists is kept as it is.
        const QString literal = argument.mid(7);
        const QUrl url(argument, QUrl::StrictMode);
        if (!QFileInfo::exists(literal) && url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            return fileAddress(QDir::cleanPath(url.toLocalFile()));
    }
    return argument;
}

CommandLine CommandLine::parse(const QStringList& arguments, const QString& currentDirectory) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads Markdown from the web, local files and packaged documents in two columns of tabs.\n"
                       "Each address opens as a new tab at the end of the left column; when Quorlin\n"
                       "is already running, the running window opens them."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption colorScheme(QStringLiteral("color-scheme"),
                                         QStringLiteral("Look light or dark from now on, or follow the desktop."),
                                         QStringLiteral("light|dark|system"));
    parser.addOption(colorScheme);
    const QCommandLineOption contrast(QStringLiteral("contrast"),
                                      QStringLiteral("Draw links and quiet texts in stronger colours from now on, or "
                                                     "follow the desktop."),
                                      QStringLiteral("high|normal|system"));
    parser.addOption(contrast);
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("A file path, a file://, http:// or https:// address, or any "
                                                "address Quorlin opens (asset://, about:...)."),
                                 QStringLiteral("[ADDRESS...]"));
    // parse only reports, where QCommandLineParser::process would print and exit by itself. It
    // fails on an unknown option or a missing value.
    if (!parser.parse(arguments)) {
        result.action = Action::Fail;
        result.message = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.action = Action::ShowHelp;
        // Parsed before the application object exists, which would name the program.
        result.message = parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("quorlin"));
        return result;
    }
    if (parser.isSet(version)) {
        result.action = Action::ShowVersion;
        // The name and version are QCoreApplication's static properties, so they have to be set
        // before parse is called.
        result.message = QCoreApplication::applicationName() + QLatin1Char(' ') +
                         QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }
    if (parser.isSet(colorScheme)) {
        // Stored before it is checked, so the field means something only when action is not Fail.
        // The comparison is case-sensitive, and without the option the string stays empty.
        result.colorScheme = parser.value(colorScheme);
        if (result.colorScheme != QLatin1String("light") && result.colorScheme != QLatin1String("dark") &&
            result.colorScheme != QLatin1String("system")) {
            result.action = Action::Fail;
            result.message = QStringLiteral("--color-scheme takes light, dark or system");
            return result;
        }
    }
    if (parser.isSet(contrast)) {
        result.contrast = parser.value(contrast);
        if (result.contrast != QLatin1String("high") && result.contrast != QLatin1String("normal") &&
            result.contrast != QLatin1String("system")) {
            result.action = Action::Fail;
            result.message = QStringLiteral("--contrast takes high, normal or system");
            return result;
        }
    }
    const QStringList positional = parser.positionalArguments();
    for (const QString& argument : positional) {
        QString warning;
        const QString address = addressFor(argument, currentDirectory, &warning);
        // A refused argument leaves its warning and does not count towards maxAddresses; the ones
        // after it are still read.
        if (address.isEmpty()) {
            result.warnings << warning;
            continue;
        }
        // Tested before appending, so exactly maxAddresses fit. With 150 good arguments the 101st
        // adds one warning, "opening the first 100 of 150 addresses", and ends the loop.
        if (result.addresses.size() == maxAddresses) {
            result.warnings
                << QStringLiteral("opening the first %1 of %2 addresses").arg(maxAddresses).arg(positional.size());
            break;
        }
        result.addresses << address;
    }
    return result;
}
