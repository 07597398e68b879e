// The serial transport over the terminal interface: lists the ttys of the device family's USB
// devices, opens one with the device's line settings (230400 baud, 8 data bits, odd parity, raw,
// exclusive and locked against other copies, 0.7 s read time-out) and moves bytes. Everything
// blocks on the calling thread, a write or the drain at closing for no longer than a line that
// takes nothing for the same 0.7 s.
#pragma once

#include "CSerialIF.h"

#include <QStringList>

#include <termios.h>

#include <atomic>

class MacSerialIF : public CSerialIF
{
public:
    MacSerialIF() = default;
    ~MacSerialIF() override;
    MacSerialIF(const MacSerialIF&) = delete;
    MacSerialIF& operator=(const MacSerialIF&) = delete;

    QStringList QuerySerialPorts() override;
    // The serial port of that path is among the family's ports now (a fresh look at the registry,
    // whatever any transport listed before).
    static bool PortListed(const QString& path);
    bool OpenSerialPort(int index) override;
    void CloseSerialPort() override;
    bool IsOpen() override;
    int GetSerialPortCount() const override;
    int GetBytesAvailable() const override;
    quint64 BytesReceived() const override { return mBytesReceived; }
    qint64 MsSinceLastReceived() const override;
    // A hang-up (the device went away) reads as 0 with errno ENXIO.
    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override;
    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override;
    void FlushInput() override;
    void FlushOutput() override;
    OpenRefusal LastOpenRefusal() const override { return mLastRefusal; }
    QString OpenPortPath() const override { return mFileDescriptor >= 0 ? mOpenPath : QString(); }
    QString PortPath(int index) const override { return mPortList.value(index); }

protected:
    // Replaces the port list the registry gave, for a port that has no registry entry.
    void SetPortList(const QStringList& ports) { mPortList = ports; }

private:
    int OpenRetryingWhileBusy(const QByteArray& path);
    // False with errno EBUSY when another holder (another copy of the program) has the port locked.
    static bool TakeAdvisoryLock(int descriptor);
    bool TakeExclusiveRawPort(const QByteArray& path);
    bool HungUp() const;
    bool WaitWritable() const;
    void DrainWithinTimeout();

    int mFileDescriptor = -1;
    termios mSavedSettings{};
    bool mSettingsSaved = false;
    OpenRefusal mLastRefusal = OpenRefusal::None;
    QStringList mPortList;
    QString mOpenPath;
    std::atomic<quint64> mBytesReceived{0};
    // When the last byte was read, on the steady clock in milliseconds; -1 before the first.
    std::atomic<qint64> mLastReceivedMs{-1};
};
