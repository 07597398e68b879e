// Factory values the program writes back to a device. They are settings of the program (with the
// values every model ships with as defaults) so that no secret is spelled out where it is used.
#pragma once

#include <QString>

class CFactoryDefaults
{
public:
    // The web-access password a device has when it leaves the factory. Never log or show it.
    static QString WebPassword();
};
