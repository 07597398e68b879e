// A host interface that only counts what the command engine tells it, for tests of the engine and
// of whatever sits on it without the real host platform.
#pragma once

#include "CAppIF.h"

class FakeAppIF : public CAppIF
{
public:
    void ChangeModuleType() override
    {
        ++changeModuleTypeCalls;
        emit ChangeModuleTypeSignal();
    }
    void NewConnection() override
    {
        ++newConnectionCalls;
        emit NewConnectionSignal();
    }
    void DisConnection() override { ++disConnectionCalls; }
    bool IsManufacturingMode() const override { return false; }
    CSerialIF* GetSerialIF() const override { return nullptr; }
    QString GetResourcePath() const override { return {}; }
    QString GetFont() const override { return {}; }
    QString GetAppLevelCustomStyle() const override { return {}; }
    QString GetDeviceUICustomStyle() const override { return {}; }
    QString GetAppVersionNumber() const override { return QStringLiteral("v0.0.0 Build 0"); }

    int changeModuleTypeCalls = 0;
    int newConnectionCalls = 0;
    int disConnectionCalls = 0;
};
