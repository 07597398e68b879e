#include "MacSerialIF.h"

#include "IORegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define SERIAL_DEBUG(...) qDebug().noquote() << __func__ << __LINE__ << QString::asprintf(__VA_ARGS__)
// The steps of opening a port report as the opening operation.
#define OPEN_DEBUG(...) qDebug().noquote() << "OpenSerialPort" << __LINE__ << QString::asprintf(__VA_ARGS__)

namespace {

constexpr int32_t kFamilyVendorId = 0x1F6A;
constexpr int32_t kFamilyProductId = 0x15AB;
constexpr qint64 kBusyRetryMs = 2000;
// Between the tries on a port whose lock another copy holds.
constexpr int kLockRetryPauseMs = 20;
// The port's read time-out (VTIME 7): a write or the drain at closing that sees the line take
// nothing for as long gives up, as a read does.
constexpr int kLineTimeoutMs = 700;

qint64 SteadyMs()
{
    return QDeadlineTimer::current().deadline();
}

bool SearchNumber(io_service_t service, const char* key, int32_t* value)
{
    CFTypeRef property = IORegistryEntrySearchCFProperty(
        service, kIOServicePlane, key, kIORegistryIterateRecursively | kIORegistryIterateParents);
    const bool found = CFNumberGetValue(CFCastNumber(property), value);
    CFRelease(property);
    return found;
}

bool BelongsToFamily(io_service_t service)
{
    int32_t vendor = 0;
    int32_t product = 0;
    return SearchNumber(service, "idVendor", &vendor) && SearchNumber(service, "idProduct", &product) &&
           vendor == kFamilyVendorId && product == kFamilyProductId;
}

// The tty's device node; an empty text when it cannot be taken as a C string.
bool CalloutPath(io_service_t service, QString* path)
{
    CFTypeRef property = IORegistryEntryCreateCFProperty(service, "IOCalloutDevice", 0);
    if (!property) {
        return false;
    }
    char text[1024];
    *path = CFStringGetCString(CFCastString(property), text, sizeof text, kCFStringEncodingUTF8)
                ? QString::fromUtf8(text)
                : QString("");
    CFRelease(property);
    return true;
}

} // namespace

MacSerialIF::~MacSerialIF()
{
    if (IsOpen()) {
        CloseSerialPort();
    }
}

bool MacSerialIF::PortListed(const QString& path)
{
    return MacSerialIF().QuerySerialPorts().contains(path);
}

QStringList MacSerialIF::QuerySerialPorts()
{
    mPortList.clear();
    mach_port_t masterPort = MACH_PORT_NULL;
    if (const kern_return_t result = IOMasterPort(MACH_PORT_NULL, &masterPort); result != KERN_SUCCESS) {
        qDebug() << __func__ << __LINE__ << "IOMasterPort returned " << result;
    }
    CFMutableDictionaryRef matching = IOServiceMatching("IOSerialBSDClient");
    if (!matching) {
        qDebug() << __func__ << __LINE__ << "IOServiceMatching returned a NULL dictionary";
        return mPortList;
    }
    CFStringRef streamType = CFStringCreateWithCString("IOSerialStream", kCFStringEncodingASCII);
    CFDictionarySetValue(matching, "IOSerialBSDClientType", streamType);
    CFRelease(streamType);

    io_iterator_t services = nullptr;
    if (const kern_return_t result = IOServiceGetMatchingServices(masterPort, matching, &services);
        result != KERN_SUCCESS) {
        qDebug() << __func__ << __LINE__ << "IOServiceGetMatchingServices failed returned " << result;
        return mPortList;
    }
    while (io_service_t service = IOIteratorNext(services)) {
        if (QString path; BelongsToFamily(service) && CalloutPath(service, &path)) {
            mPortList.append(path);
        }
        IOObjectRelease(service);
    }
    IOObjectRelease(services);
    return mPortList;
}

bool MacSerialIF::OpenSerialPort(int index)
{
    mLastRefusal = OpenRefusal::None;
    qDebug() << __func__ << __LINE__ << "ports:" << mPortList;
    if (index < 0 || index >= mPortList.size()) {
        SERIAL_DEBUG("Request to open serial port %d but only %lld ports available", index,
                     static_cast<long long>(mPortList.size()));
        return false;
    }
    const QByteArray path = mPortList.at(index).toUtf8();
    if (IsOpen()) {
        CloseSerialPort();
    }
    qDebug().noquote() << __func__ << __LINE__ << "Opening serial port " << path;

    mFileDescriptor = OpenRetryingWhileBusy(path);
    if (mFileDescriptor < 0) {
        if (errno == EACCES || errno == EPERM) {
            mLastRefusal = OpenRefusal::NoPermission;
        } else if (errno == EBUSY) {
            mLastRefusal = OpenRefusal::Busy;
        }
        return false;
    }
    SERIAL_DEBUG("Opened serial port %d with fd = %d", index, mFileDescriptor);
    if (TakeExclusiveRawPort(path)) {
        mOpenPath = QString::fromUtf8(path);
        return true;
    }
    // A device that went away while being opened is not refusing anything.
    mLastRefusal = errno == EIO || errno == ENXIO || errno == ENODEV ? OpenRefusal::None
                                                                     : OpenRefusal::LineSettingsRefused;
    SERIAL_DEBUG("Error opening serial port %d with fd = %d, closing ... ", index, mFileDescriptor);
    CloseSerialPort();
    return false;
}

int MacSerialIF::OpenRetryingWhileBusy(const QByteArray& path)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (int retry = 1;; ++retry) {
        // Not inherited by a program this one starts (a browser), which would hold the port's lock.
        const int descriptor = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0 && TakeAdvisoryLock(descriptor)) {
            return descriptor;
        }
        const int error = errno;
        if (descriptor >= 0) {
            // Another copy holds the port: each try opens the port anew, so the tries are spaced.
            ::close(descriptor);
            ::poll(nullptr, 0, kLockRetryPauseMs);
        }
        if (error != EBUSY) {
            OPEN_DEBUG("Error opening serial port %s - %s(%d).", path.constData(), strerror(error), error);
            if (error == EACCES || error == EPERM) {
                OPEN_DEBUG("No permission to open serial port %s: install the udev rule for the device and "
                           "replug it, or join dialout and log in again.",
                           path.constData());
            }
            errno = error;
            return -1;
        }
        if (elapsed.elapsed() >= kBusyRetryMs) {
            OPEN_DEBUG("Serial port %s is busy: another program has it open.", path.constData());
            errno = error;
            return -1;
        }
        QCoreApplication::processEvents();
        qDebug() << "OpenSerialPort" << __LINE__ << "Retrying open of serial port.  Retry #" << retry;
    }
}

// Exclusive use (TIOCEXCL) keeps a second opener out, but not a privileged one, whose line settings
// would then fight the first copy's on the same line. Every copy also takes this lock, which binds
// root too: a port held by another copy fails as busy, before anything is sent or set on it. The
// lock goes with the descriptor, so a copy that ends, however it ends, leaves the port free.
bool MacSerialIF::TakeAdvisoryLock(int descriptor)
{
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        errno = EBUSY;
        return false;
    }
    // A file system that keeps no locks leaves exclusive use as the only guard.
    OPEN_DEBUG("Could not lock serial port fd %d - %s(%d); going on without the lock.", descriptor,
               strerror(errno), errno);
    return true;
}

bool MacSerialIF::TakeExclusiveRawPort(const QByteArray& path)
{
    // These steps belong to opening the port and are reported as such.
    const auto fail = [&path](int line, const char* format) {
        const int error = errno;
        qDebug().noquote() << "OpenSerialPort" << line
                           << QString::asprintf(format, path.constData(), strerror(error), error);
        errno = error;
        return false;
    };
    if (ioctl(mFileDescriptor, TIOCEXCL) == -1) {
        return fail(__LINE__, "Error setting TIOCEXCL on %s - %s(%d).");
    }
    if (fcntl(mFileDescriptor, F_SETFL, 0) == -1) {
        return fail(__LINE__, "Error clearing O_NONBLOCK %s - %s(%d).");
    }
    if (tcgetattr(mFileDescriptor, &mSavedSettings) == -1) {
        return fail(__LINE__, "Error getting tty attributes %s - %s(%d).");
    }
    mSettingsSaved = true;

    termios settings = mSavedSettings;
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 7;
    cfsetispeed(&settings, B230400);
    cfsetospeed(&settings, B230400);
    settings.c_lflag &= ~(ICANON | ISIG | ECHO | ECHOE);
    settings.c_oflag &= ~OPOST;
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD);
    settings.c_cflag |= CS8 | CREAD | PARENB | PARODD | CLOCAL;
    if (tcsetattr(mFileDescriptor, TCSANOW, &settings) == -1) {
        return fail(__LINE__, "Error setting tty attributes %s - %s(%d).");
    }
    if (tcflush(mFileDescriptor, TCIOFLUSH) == -1) {
        return fail(__LINE__, "Error flushing tty %s - %s(%d).");
    }
    return true;
}

void MacSerialIF::CloseSerialPort()
{
    if (!IsOpen()) {
        return;
    }
    DrainWithinTimeout();
    // Settings never read from this port are not written back to it.
    if (mSettingsSaved && tcsetattr(mFileDescriptor, TCSANOW, &mSavedSettings) == -1) {
        SERIAL_DEBUG("Error resetting tty attributes - fd = %d %s(%d).", mFileDescriptor, strerror(errno),
                     errno);
    }
    if (::close(mFileDescriptor) == -1) {
        SERIAL_DEBUG("Error closing serial port %d - %s(%d).", mFileDescriptor, strerror(errno), errno);
    }
    mFileDescriptor = -1;
    mSettingsSaved = false;
}

// tcdrain has no limit: a device that has stopped reading would hold the closing caller for ever.
// The output queue is watched instead, and what the line does not take in time is discarded.
void MacSerialIF::DrainWithinTimeout()
{
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int pending = 0;
    int lastPending = -1;
    while (ioctl(mFileDescriptor, TIOCOUTQ, &pending) == 0 && pending > 0) {
        if (pending != lastPending) {
            lastPending = pending;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= kLineTimeoutMs) {
            SERIAL_DEBUG("Timed out waiting for drain - fd = %d, %d bytes not sent, discarding them.",
                         mFileDescriptor, pending);
            tcflush(mFileDescriptor, TCOFLUSH);
            return;
        }
        ::poll(nullptr, 0, 5);
    }
}

bool MacSerialIF::IsOpen()
{
    return mFileDescriptor >= 0;
}

int MacSerialIF::GetSerialPortCount() const
{
    return static_cast<int>(mPortList.size());
}

int MacSerialIF::GetBytesAvailable() const
{
    return 0;
}

unsigned int MacSerialIF::StreamIn(unsigned char* buffer, unsigned int length)
{
    if (!IsOpen()) {
        return 0;
    }
    const ssize_t count = ::read(mFileDescriptor, buffer, length);
    if (count > 0) {
        mBytesReceived += quint64(count);
        mLastReceivedMs = SteadyMs();
        return static_cast<unsigned int>(count);
    }
    // A tty whose device went away reads 0 at once (or fails with EIO) instead of timing out; the
    // packet reader knows a vanished device by ENXIO.
    if ((count == 0 && HungUp()) || (count < 0 && (errno == EIO || errno == ENODEV))) {
        errno = ENXIO;
    }
    return 0;
}

qint64 MacSerialIF::MsSinceLastReceived() const
{
    const qint64 last = mLastReceivedMs;
    return last < 0 ? -1 : SteadyMs() - last;
}

bool MacSerialIF::HungUp() const
{
    const int error = errno;
    pollfd watch{mFileDescriptor, POLLIN, 0};
    const bool hungUp = ::poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
    errno = error;
    return hungUp;
}

bool MacSerialIF::StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written)
{
    if (!IsOpen()) {
        return false;
    }
    // The descriptor blocks for the reads' time-out; the write goes without blocking so that a
    // device that has stopped reading cannot hold the caller past the line's time-out.
    const int flags = fcntl(mFileDescriptor, F_GETFL);
    fcntl(mFileDescriptor, F_SETFL, flags | O_NONBLOCK);
    unsigned int sent = 0;
    int error = 0;
    while (sent < length && error == 0) {
        const ssize_t count = ::write(mFileDescriptor, buffer + sent, length - sent);
        if (count > 0) {
            sent += static_cast<unsigned int>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            error = errno;
        } else if (!WaitWritable()) {
            error = ETIMEDOUT;
        }
    }
    fcntl(mFileDescriptor, F_SETFL, flags);
    *written = sent;
    if (sent == length) {
        return true;
    }
    if (error == ETIMEDOUT) {
        SERIAL_DEBUG("Timed out writing to serial device fd %d: it took nothing for %d msec", mFileDescriptor,
                     kLineTimeoutMs);
    }
    if (sent > 0) {
        SERIAL_DEBUG("Could not send all data to serial device fd %d, just %d out of %d", mFileDescriptor,
                     static_cast<int>(sent), static_cast<int>(length));
    }
    errno = error;
    return false;
}

// False when the line took nothing within its time-out; a hang-up or an error counts as ready,
// for the write that follows to report it.
bool MacSerialIF::WaitWritable() const
{
    pollfd watch{mFileDescriptor, POLLOUT, 0};
    return ::poll(&watch, 1, kLineTimeoutMs) != 0;
}

void MacSerialIF::FlushInput()
{
    if (IsOpen()) {
        tcflush(mFileDescriptor, TCIFLUSH);
    }
}

void MacSerialIF::FlushOutput()
{
    if (IsOpen()) {
        tcflush(mFileDescriptor, TCOFLUSH);
    }
}
