/*
 * Settles two flags, dark and high contrast, from a stored preference where there is one and from
 * the desktop's settings portal over D-Bus otherwise. The constructor fills both without touching
 * the bus, so they can be read at once. start() then subscribes to changes and sends one
 * asynchronous Read for each followed setting. Replies and change signals meet in setDesktopValue
 * and setDesktopContrast, which skip a forced setting and emit only when the flag differs from
 * before.
 */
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
const QString portalContrastKey = QStringLiteral("contrast");

// The number in a portal value: Read wraps it in one more variant than
// SettingChanged does.
std::optional<uint> portalNumber(const QVariant& value) {
    QVariant inner = value;
    // A Read reply passes through here as a variant in a variant around the number, so two rounds
    // reach it; a change signal needs one. The limit of three ends the loop on deeper nesting, and
    // toUInt then fails.
    for (int depth = 0;
         depth < 3 && inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    return ok ? std::optional<uint>(number) : std::nullopt;
}
} // namespace

DesktopColorScheme::Preference DesktopColorScheme::preferenceFrom(QSettings* settings) {
    // Null settings give an empty string, which ends in FollowDesktop like an unknown word. The
    // comparison is exact, so "Dark" with a capital also follows the desktop.
    const QString value = settings ? settings->value(preferenceKey).toString() : QString();
    if (value == QLatin1String("light"))
        return Preference::Light;
    if (value == QLatin1String("dark"))
        return Preference::Dark;
    return Preference::FollowDesktop;
}

DesktopColorScheme::ContrastPreference DesktopColorScheme::contrastPreferenceFrom(QSettings* settings) {
    const QString value = settings ? settings->value(contrastKey).toString() : QString();
    if (value == QLatin1String("high"))
        return ContrastPreference::High;
    if (value == QLatin1String("normal"))
        return ContrastPreference::Normal;
    return ContrastPreference::FollowDesktop;
}

// With FollowDesktop, m_dark starts as the platform's lightness and holds that until the portal
// answers. m_platformDark keeps the same value apart, because setDesktopValue needs it again when
// the desktop later drops its preference.
DesktopColorScheme::DesktopColorScheme(Preference preference, bool platformPaletteIsDark, ContrastPreference contrast,
                                       QObject* parent)
    : QObject(parent), m_preference(preference), m_contrastPreference(contrast), m_platformDark(platformPaletteIsDark),
      m_dark(preference == Preference::FollowDesktop ? platformPaletteIsDark : preference == Preference::Dark),
      m_highContrast(contrast == ContrastPreference::High) {}

std::optional<bool> DesktopColorScheme::darkFromPortalValue(const QVariant& value) {
    const std::optional<uint> scheme = portalNumber(value);
    // An empty optional never equals a number, so a value that holds none falls through to the
    // empty result.
    if (scheme == 1u)
        return true;
    if (scheme == 2u)
        return false;
    return std::nullopt;
}

std::optional<bool> DesktopColorScheme::highContrastFromPortalValue(const QVariant& value) {
    const std::optional<uint> contrast = portalNumber(value);
    if (contrast == 1u)
        return true;
    if (contrast == 0u)
        return false;
    return std::nullopt;
}

void DesktopColorScheme::start() {
    const bool followsScheme = m_preference == Preference::FollowDesktop;
    const bool followsContrast = m_contrastPreference == ContrastPreference::FollowDesktop;
    // With both settings forced the desktop has no say, so the bus is not even opened.
    if (!followsScheme && !followsContrast)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the first Read, so a change made between the two is not lost. The slot is
    // found by its text signature at run time: renaming it or changing its parameters breaks the
    // link without a compile error.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (followsScheme)
        read(colorSchemeKey, &DesktopColorScheme::setDesktopValue);
    if (followsContrast)
        read(portalContrastKey, &DesktopColorScheme::setDesktopContrast);
}

void DesktopColorScheme::read(const QString& key, void (DesktopColorScheme::*apply)(const QVariant&)) {
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << key;
    // The call does not block; after 2000 ms without an answer it finishes with an error. An error
    // leaves the flag as it was.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, apply](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            (this->*apply)(QVariant::fromValue(reply.value()));
        call->deleteLater();
    });
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The portal sends this signal for its other setting groups too.
    if (group != appearanceGroup)
        return;
    if (key == colorSchemeKey)
        setDesktopValue(QVariant::fromValue(value));
    else if (key == portalContrastKey)
        setDesktopContrast(QVariant::fromValue(value));
}

void DesktopColorScheme::setDesktopContrast(const QVariant& value) {
    if (m_contrastPreference != ContrastPreference::FollowDesktop)
        return;
    // No preference, or a value that is not understood, means normal contrast; there is no
    // platform value to fall back on as there is for dark.
    const bool high = highContrastFromPortalValue(value).value_or(false);
    if (high == m_highContrast)
        return;
    m_highContrast = high;
    emit contrastChanged(high);
}

// A desktop without a preference leaves the platform palette to decide.
void DesktopColorScheme::setDesktopValue(const QVariant& value) {
    if (m_preference != Preference::FollowDesktop)
        return;
    // On a dark platform palette, a change from 2 (light) to 0 (no preference) gives dark again
    // and emits changed(true).
    const bool dark = darkFromPortalValue(value).value_or(m_platformDark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed(dark);
}
