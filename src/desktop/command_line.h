#pragma once

#include <QString>
#include <QStringList>

// `quorlin [ADDRESS...]`: the program's arguments turned into addresses to
// open. Each argument is a local path (relative to `currentDirectory`), a
// file:// address as file managers pass them (percent-encoded), or any other
// address the application accepts, taken as written.
struct CommandLine {
    // Longest address accepted from the command line or another instance;
    // longer ones are refused rather than opened.
    static constexpr int maxAddressLength = 8192;
    // Most addresses opened at once; the rest are refused with a warning.
    static constexpr int maxAddresses = 100;

    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    Action action = Action::Run;
    QStringList addresses;
    // --color-scheme: "light", "dark" or "system", to keep in the preferences.
    QString colorScheme;
    // --contrast: "high", "normal" or "system", to keep in the preferences.
    QString contrast;
    // One line each, for standard error: arguments that were refused.
    QStringList warnings;
    // The help or version text to print, or the error for Fail.
    QString message;

    // `arguments` includes the program name, as QCoreApplication::arguments().
    static CommandLine parse(const QStringList& arguments, const QString& currentDirectory);
    // The address for one argument; empty when it is refused (warning set).
    static QString addressFor(const QString& argument, const QString& currentDirectory, QString* warning = nullptr);
};
