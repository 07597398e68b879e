/*
 * Reads the factory web password from the application's QSettings, falling back to the shipped
 * default when the key is unset.
 */
#include "CFactoryDefaults.h"

#include <QSettings>

namespace {

constexpr auto kWebPasswordKey = "factoryDefaultWebPassword";
constexpr auto kShippedWebPassword = "changeme";

} // namespace

QString CFactoryDefaults::WebPassword()
{
    const QSettings settings;
    return settings.value(QLatin1String(kWebPasswordKey), QLatin1String(kShippedWebPassword)).toString();
}
