// The connected device as the main window sees it between two status polls. The engine it was
// read through is borrowed and must outlive the model.
#pragma once

class CCmdEngine;
class QSettings;

class CDeviceIF
{
public:
    explicit CDeviceIF(CCmdEngine& engine);
    virtual ~CDeviceIF();

    // Write the device's settings into, or read them from, an open settings group.
    virtual bool SaveSettings(QSettings& settings) = 0;
    virtual bool LoadSettings(QSettings& settings) = 0;

protected:
    CCmdEngine& cmdEngine;
};
