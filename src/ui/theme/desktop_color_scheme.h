#pragma once

#include <QObject>
#include <QVariant>
#include <optional>

class QDBusVariant;
class QSettings;

// Whether the window is to look light or dark, and whether in normal or high
// contrast: a setting in the preference store can force either; otherwise
// the desktop decides, through the freedesktop settings portal's
// "color-scheme" and "contrast" (followed as they change) where a portal
// answers, else the lightness of the palette the platform gave, and normal
// contrast.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    enum class Preference { FollowDesktop, Light, Dark };
    // "light" or "dark"; absent or anything else follows the desktop.
    static constexpr char preferenceKey[] = "color_scheme";

    enum class ContrastPreference { FollowDesktop, Normal, High };
    // "high" or "normal"; absent or anything else follows the desktop.
    static constexpr char contrastKey[] = "contrast";

    static Preference preferenceFrom(QSettings* settings);
    static ContrastPreference contrastPreferenceFrom(QSettings* settings);

    // `platformPaletteIsDark`: the platform's own palette, read before the
    // application sets its theme.
    DesktopColorScheme(Preference preference, bool platformPaletteIsDark,
                       ContrastPreference contrast = ContrastPreference::FollowDesktop, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    bool isHighContrast() const { return m_highContrast; }
    // Asks the portal (an answer arrives later, or never) and listens for changes.
    void start();

    // The portal's value: 1 prefers dark, 2 prefers light, 0 has no preference.
    static std::optional<bool> darkFromPortalValue(const QVariant& value);
    // The portal's contrast: 1 asks for more, 0 has no preference.
    static std::optional<bool> highContrastFromPortalValue(const QVariant& value);

signals:
    void changed(bool dark);
    void contrastChanged(bool high);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setDesktopValue(const QVariant& value);
    void setDesktopContrast(const QVariant& value);
    void read(const QString& key, void (DesktopColorScheme::*apply)(const QVariant&));

    Preference m_preference;
    ContrastPreference m_contrastPreference;
    bool m_platformDark;
    bool m_dark;
    bool m_highContrast;
};
