/*
 * Opens the given pty slave path as the only port, puts it in raw mode with a read time-out, and
 * passes reads and writes straight to the descriptor. Every StreamOut also appends its bytes to a
 * mutex-guarded record, so Sent() can be read from another thread while the protocol writes.
 */
#include "PtySerialIF.h"

#include <QFile>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Tenths of a second a read waits for a first byte before it gives up.
constexpr cc_t kReadTimeoutTenths = 2;

bool makeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    // VMIN 0 with VTIME 2: a read returns as soon as any byte is there, or 0 after 0.2 s with
    // none.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = kReadTimeoutTenths;
    // CLOCAL makes the port ignore modem control lines and CREAD enables receiving.
    settings.c_cflag |= CREAD | CLOCAL | CS8;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

PtySerialIF::PtySerialIF(const QString& slavePath)
    : mPath(slavePath)
{}

PtySerialIF::~PtySerialIF()
{
    CloseSerialPort();
}

QStringList PtySerialIF::QuerySerialPorts()
{
    return {mPath};
}

bool PtySerialIF::OpenSerialPort(int index)
{
    if (index != 0) {
        return false;
    }
    CloseSerialPort();
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    if (!makeRaw(fd)) {
        ::close(fd);
        return false;
    }
    // Discards whatever the other side wrote before the port was opened.
    tcflush(fd, TCIOFLUSH);
    mFd = fd;
    return true;
}

void PtySerialIF::CloseSerialPort()
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

bool PtySerialIF::IsOpen()
{
    return mFd >= 0;
}

int PtySerialIF::GetSerialPortCount() const
{
    return 1;
}

int PtySerialIF::GetBytesAvailable() const
{
    return 0;
}

unsigned int PtySerialIF::StreamIn(unsigned char* buffer, unsigned int length)
{
    if (mFd < 0) {
        return 0;
    }
    const ssize_t got = ::read(mFd, buffer, length);
    // A read error and a time-out both come back as 0.
    return got > 0 ? static_cast<unsigned int>(got) : 0;
}

bool PtySerialIF::StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written)
{
    if (mFd < 0) {
        return false;
    }
    {
        QMutexLocker lock(&mSentMutex);
        // Recorded before writing, so the record holds the whole request even when the write falls
        // short.
        mSent.append(reinterpret_cast<const char*>(buffer), length);
    }
    unsigned int sent = 0;
    while (sent < length) {
        const ssize_t put = ::write(mFd, buffer + sent, length - sent);
        // Interrupted writes are retried; any other error or a zero-length write ends the loop and
        // the short count is reported.
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        sent += static_cast<unsigned int>(put);
    }
    if (written != nullptr) {
        *written = sent;
    }
    return sent == length;
}

QByteArray PtySerialIF::Sent() const
{
    QMutexLocker lock(&mSentMutex);
    return mSent;
}

void PtySerialIF::ClearSent()
{
    QMutexLocker lock(&mSentMutex);
    mSent.clear();
}

void PtySerialIF::FlushInput()
{
    if (mFd >= 0) {
        tcflush(mFd, TCIFLUSH);
    }
}

void PtySerialIF::FlushOutput()
{
    if (mFd >= 0) {
        tcflush(mFd, TCOFLUSH);
    }
}
