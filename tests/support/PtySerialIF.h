// A serial transport over the slave side of a pseudo-terminal, set up the way the device's line is
// (raw, 8 data bits, reads that give up after a short time-out), for tests that run the program's
// protocol against the simulated device. It lists exactly one port: the path it was given.
#pragma once

#include "CSerialIF.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

class PtySerialIF : public CSerialIF
{
public:
    explicit PtySerialIF(const QString& slavePath);
    ~PtySerialIF() override;

    QStringList QuerySerialPorts() override;
    bool OpenSerialPort(int index) override;
    void CloseSerialPort() override;
    bool IsOpen() override;
    int GetSerialPortCount() const override;
    int GetBytesAvailable() const override;
    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override;
    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override;
    void FlushInput() override;
    void FlushOutput() override;

    // Everything handed to StreamOut since construction (or the last ClearSent), so a test can
    // check frames byte for byte or tell that nothing was sent.
    QByteArray Sent() const;
    void ClearSent();

private:
    QString mPath;
    int mFd = -1;
    mutable QMutex mSentMutex;
    QByteArray mSent;
};
