#include "desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
} // namespace

DesktopColorScheme::Preference DesktopColorScheme::preferenceFrom(QSettings* settings) {
    const QString value = settings ? settings->value(preferenceKey).toString() : QString();
    if (value == QLatin1String("light"))
        return Preference::Light;
    if (value == QLatin1String("dark"))
        return Preference::Dark;
    return Preference::FollowDesktop;
}

DesktopColorScheme::DesktopColorScheme(Preference preference, bool platformPaletteIsDark, QObject* parent)
    : QObject(parent), m_preference(preference), m_platformDark(platformPaletteIsDark),
      m_dark(preference == Preference::FollowDesktop ? platformPaletteIsDark : preference == Preference::Dark) {}

std::optional<bool> DesktopColorScheme::darkFromPortalValue(const QVariant& value) {
    QVariant inner = value;
    // Read wraps the value in one more variant than SettingChanged does.
    for (int depth = 0;
         depth < 3 && inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void DesktopColorScheme::start() {
    if (m_preference != Preference::FollowDesktop)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            setDesktopValue(QVariant::fromValue(reply.value()));
        call->deleteLater();
    });
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == appearanceGroup && key == colorSchemeKey)
        setDesktopValue(QVariant::fromValue(value));
}

// A desktop without a preference leaves the platform palette to decide.
void DesktopColorScheme::setDesktopValue(const QVariant& value) {
    if (m_preference != Preference::FollowDesktop)
        return;
    const bool dark = darkFromPortalValue(value).value_or(m_platformDark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed(dark);
}
