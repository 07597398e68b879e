// The device model: one record per network interface (index = CCmdEngine::eNetIf_t), the web-access
// authentication flag and the module name, as the last status poll read them. The main window
// fills and reads the fields directly and builds a new model on every connection.
#pragma once

#include "CDeviceIF.h"

#include <QString>
#include <cstdint>
#include <vector>

class CTolvi : public CDeviceIF
{
public:
    struct NetIfState
    {
        uint32_t ipState = 0; // 1 DHCP, 2 static, 0 not read yet
        QString ipAddress;    // in use
        QString gateway;      // in use
        QString subnetMask;   // in use
        bool upnpHostEnabled = false;
        QString macAddress;
        bool networkConnected = false;
        QString speed;
    };

    CTolvi(CCmdEngine& engine, int mediaNetIfCount);
    ~CTolvi() override;

    // This model keeps nothing in settings; both succeed without touching them.
    bool SaveSettings(QSettings& settings) override;
    bool LoadSettings(QSettings& settings) override;

    int netIfCount;
    std::vector<NetIfState> netIfs;
    bool authenticationEnabled = false;
    QString moduleName;
};
