// Byte-stream transport to one device: the packet protocol and the Kermit layer read and write
// through it. Implementations list the device family's serial ports, open one by its index in
// that list and move bytes; every call blocks on the calling thread and none takes a lock.
#pragma once

#include <QStringList>

class CSerialIF
{
public:
    // Why a port that exists could not be opened.
    enum class OpenRefusal
    {
        None,
        NoPermission,
        Busy,
        LineSettingsRefused
    };

    virtual ~CSerialIF() = default;

    // Rebuilds the port list and returns it.
    virtual QStringList QuerySerialPorts() = 0;
    // Opens the port at index in the list (closing any port already open).
    virtual bool OpenSerialPort(int index) = 0;
    virtual void CloseSerialPort() = 0;
    virtual bool IsOpen() = 0;
    virtual int GetSerialPortCount() const = 0;
    // Number of input bytes waiting; the transports of this family cannot tell and answer 0.
    virtual int GetBytesAvailable() const = 0;
    // Bytes read from the line since the transport was made, whatever read them (the packet
    // protocol or Kermit) and on whichever port; it only grows, and any thread may ask. It tells a
    // device that sends something, answer or not, from one that sends nothing. A transport that
    // does not count answers 0.
    virtual quint64 BytesReceived() const { return 0; }
    // Milliseconds since the last byte was read from the line; -1 when none was, or the transport
    // does not tell. Any thread may ask.
    virtual qint64 MsSinceLastReceived() const { return -1; }

    // One read of at most length bytes. Returns the count read: 0 when nothing arrived within the
    // port's read time-out, when the port is closed or on a read error, in which case errno stays
    // as the failed read left it (ENXIO: the device is gone). Never more than length.
    virtual unsigned int StreamIn(unsigned char* buffer, unsigned int length) = 0;
    // One write. True when all length bytes went out; *written receives the count sent
    // (left untouched when the port is closed). A line that takes nothing more within the port's
    // time-out ends the write with false and errno ETIMEDOUT.
    virtual bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) = 0;
    // Discards unread input.
    virtual void FlushInput() = 0;
    // Discards output written but not yet sent (TCOFLUSH). The packet protocol never calls it: what
    // it discards may be part of a frame, and a device holding half a frame takes the next one for
    // the rest of it.
    virtual void FlushOutput() = 0;
    // Why the last OpenSerialPort failed; None when it succeeded, or failed for another reason
    // (an index outside the list, a port that went away).
    virtual OpenRefusal LastOpenRefusal() const { return OpenRefusal::None; }
    // The path of the port open now; empty when none is open or the transport cannot tell.
    virtual QString OpenPortPath() const { return {}; }
    // The path of the port at that index in the list; empty outside the list or when the transport
    // cannot tell.
    virtual QString PortPath(int) const { return {}; }
};
