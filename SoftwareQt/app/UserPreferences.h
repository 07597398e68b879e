// The user's preferences store: the window's preferences and the update claim's record live in it.
#pragma once

#include <QSettings>

namespace orv {

inline QSettings userPreferences()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ORV"),
                     QStringLiteral("ORV Tolvi-Setup"));
}

} // namespace orv
