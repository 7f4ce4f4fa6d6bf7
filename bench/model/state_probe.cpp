// Helper of scripts/soak.sh: writes a stored state of a given size into a
// preference file, and checks what a killed Quorlin left behind.
//   state_probe write FILE BYTES   a state of about BYTES with three tabs
//   state_probe check FILE         exit 0 when FILE holds a readable state
//                                  with at least those three tabs; prints
//                                  how many tabs it holds
#include "preferences.h"
#include "state_store.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

namespace {

constexpr int writtenTabs = 3;

int write(const QString& file, qsizetype bytes) {
    BrowserState state(QStringLiteral("asset://assets/markdown/welcome.md"),
                       TabModel::create(QStringLiteral("asset://assets/markdown/welcome.md"), QStringLiteral("Home"),
                                        false, QByteArrayLiteral("# Home\n")));
    const qsizetype each = std::max<qsizetype>(1, bytes / (writtenTabs - 1));
    QString line = QStringLiteral("Lorem ipsum dolor sit amet, \"quoted\" \\ Ünïcode ✓\n");
    for (int i = 1; i < writtenTabs; ++i) {
        QString content;
        content.reserve(each + line.size());
        while (content.size() < each)
            content += line;
        content.truncate(each);
        state.leftColumn.createTab(QStringLiteral("Tab %1").arg(i), QStringLiteral("https://example.org/%1.md").arg(i))
            ->content = content.toUtf8();
    }
    QSettings settings(file, Preferences::format());
    return StateStore::save(settings, state) ? 0 : 1;
}

int check(const QString& file) {
    QSettings settings(file, Preferences::format());
    if (settings.status() != QSettings::NoError) {
        std::printf("unreadable preference file\n");
        return 1;
    }
    if (settings.contains(StateStore::rejectedKey)) {
        std::printf("a stored state was rejected\n");
        return 1;
    }
    const auto state = StateStore::restore(settings);
    if (!state) {
        std::printf("no readable stored state\n");
        return 1;
    }
    const qsizetype tabs = state->leftColumn.tabs.size() + state->rightColumn.tabs.size();
    if (tabs < writtenTabs) {
        std::printf("only %lld tabs\n", static_cast<long long>(tabs));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(tabs));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("write"))
        return write(args[2], args[3].toLongLong());
    if (args.size() == 3 && args[1] == QLatin1String("check"))
        return check(args[2]);
    std::fprintf(stderr, "usage: state_probe write FILE BYTES | state_probe check FILE\n");
    return 2;
}
