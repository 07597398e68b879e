// The maker's web site. The host and domain are build settings (ORV_WEB_HOST, ORV_ORG_DOMAIN), never a
// real site.
#pragma once

#include <QString>

#ifndef ORV_WEB_HOST
#define ORV_WEB_HOST "www.orv.example"
#endif
#ifndef ORV_ORG_DOMAIN
#define ORV_ORG_DOMAIN "orv.example"
#endif

namespace orv {

inline constexpr char kWebHost[] = ORV_WEB_HOST;
// The organisation domain of the application object.
inline constexpr char kOrganisationDomain[] = ORV_ORG_DOMAIN;

// The https address of a page of the maker's web site; `path` begins with "/".
inline QString webAddress(const QString& path)
{
    return QStringLiteral("https://") + QString::fromLatin1(kWebHost) + path;
}

} // namespace orv
