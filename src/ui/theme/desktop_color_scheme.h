#pragma once

#include <QObject>
#include <QVariant>
#include <optional>

class QDBusVariant;
class QSettings;

// Whether the window is to look light or dark: a setting in the preference
// store can force either; otherwise the desktop decides, through the
// freedesktop settings portal's "color-scheme" (followed as it changes) where
// a portal answers, else the lightness of the palette the platform gave.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    enum class Preference { FollowDesktop, Light, Dark };
    // "light" or "dark"; absent or anything else follows the desktop.
    static constexpr char preferenceKey[] = "color_scheme";

    static Preference preferenceFrom(QSettings* settings);

    // `platformPaletteIsDark`: the platform's own palette, read before the
    // application sets its theme.
    DesktopColorScheme(Preference preference, bool platformPaletteIsDark, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    // Asks the portal (an answer arrives later, or never) and listens for changes.
    void start();

    // The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference.
    static std::optional<bool> darkFromPortalValue(const QVariant& value);

signals:
    void changed(bool dark);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setDesktopValue(const QVariant& value);

    Preference m_preference;
    bool m_platformDark;
    bool m_dark;
};
