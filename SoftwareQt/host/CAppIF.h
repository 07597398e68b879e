// Application services the device link needs from its host: connection notices towards the
// main window, the serial transport, and the look of the user interface.
#pragma once

#include <QObject>
#include <QString>

class CSerialIF;

class CAppIF : public QObject
{
    Q_OBJECT

public:
    explicit CAppIF(QObject* parent = nullptr)
        : QObject(parent)
    {}
    ~CAppIF() override = default;

    virtual void ChangeModuleType() = 0;
    virtual void NewConnection() = 0;
    virtual void DisConnection() = 0;
    virtual bool IsManufacturingMode() const = 0;
    // The caller owns the transport it gets.
    virtual CSerialIF* GetSerialIF() const = 0;
    virtual QString GetResourcePath() const = 0;
    virtual QString GetFont() const = 0;
    virtual QString GetAppLevelCustomStyle() const = 0;
    virtual QString GetDeviceUICustomStyle() const = 0;
    virtual QString GetAppVersionNumber() const = 0;

signals:
    void DeviceAddedSignal();
    void DeviceRemovedSignal();
    void NewConnectionSignal();
    void ChangeModuleTypeSignal();
};
