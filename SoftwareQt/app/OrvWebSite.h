// The maker's web site. The host is a build setting (ORV_WEB_HOST), never a real site.
#pragma once

#include <QString>

#ifndef ORV_WEB_HOST
#define ORV_WEB_HOST "www.orv.example"
#endif

namespace orv {

inline constexpr char kWebHost[] = ORV_WEB_HOST;

// The https address of a page of the maker's web site; `path` begins with "/".
inline QString webAddress(const QString& path)
{
    return QStringLiteral("https://") + QString::fromLatin1(kWebHost) + path;
}

} // namespace orv
