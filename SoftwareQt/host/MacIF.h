// The host interface: resource path, look, version and serial transports for the rest of the
// program, and the device family's USB hot-plug turned into DeviceAddedSignal (2 s after an
// arrival) and DeviceRemovedSignal (1 s after a removal). The devices present at construction are
// left to the caller's first scan: they are not announced, only their removal is. A device still
// settling then (its serial port not there yet) arrives like one plugged in later.
#pragma once

#include "CAppIF.h"
#include "CFTypes.h"

class LumetNotifier;

class MacIF : public CAppIF
{
    Q_OBJECT

public:
    explicit MacIF(QObject* parent = nullptr);
    ~MacIF() override;

    void ChangeModuleType() override;
    void NewConnection() override;
    void DisConnection() override;
    // The application's run mode, as the application gives it: end user until told otherwise.
    void SetManufacturingMode(bool manufacturing) { mManufacturing = manufacturing; }
    bool IsManufacturingMode() const override;
    CSerialIF* GetSerialIF() const override;
    QString GetResourcePath() const override;
    QString GetFont() const override;
    // What GetFont answers, the same for every host interface object: the window wears it before
    // its host interface exists.
    static QString FontSheet();
    QString GetAppLevelCustomStyle() const override;
    QString GetDeviceUICustomStyle() const override;
    QString GetAppVersionNumber() const override;

    // The hot-plug notifier's client callback; refcon is the MacIF.
    static void DeviceNotifierCallback(unsigned long message, void* refcon);
    // "v" and the first four dot-separated parts of the dictionary's short version text, or
    // "v0.0.0 Build 0" when it has none.
    static QString VersionFromInfoDictionary(CFDictionaryRef info);

private:
    // Kept for the life of the process.
    LumetNotifier* mNotifier = nullptr;
    QString mResourcePath;
    bool mManufacturing = false;
};
