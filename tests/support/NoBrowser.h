// While it lives, the desktop finds no web browser to open an address with: the search path is an
// empty folder and the browser variables are unset. QDesktopServices::openUrl then fails.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <array>
#include <utility>

class NoBrowser
{
public:
    NoBrowser()
    {
        for (auto& [name, value] : mSaved) {
            value = qgetenv(name);
            qunsetenv(name);
        }
        qputenv("PATH", mEmptyFolder.path().toLocal8Bit());
    }
    ~NoBrowser()
    {
        for (const auto& [name, value] : mSaved) {
            if (!value.isNull()) {
                qputenv(name, value);
            }
        }
    }
    NoBrowser(const NoBrowser&) = delete;
    NoBrowser& operator=(const NoBrowser&) = delete;

private:
    QTemporaryDir mEmptyFolder;
    std::array<std::pair<const char*, QByteArray>, 3> mSaved{
        {{"PATH", {}}, {"BROWSER", {}}, {"DEFAULT_BROWSER", {}}}};
};
