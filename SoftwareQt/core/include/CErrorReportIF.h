// Sink for messages meant for the user, kept by the command engine for whoever hosts it.
#pragma once

#include <QString>

class CErrorReportIF
{
public:
    virtual ~CErrorReportIF() = default;
    virtual void PostUserMessage(const QString& message) = 0;
};
