/*
 * Connects the Kermit engine to the serial transport and to files on disk. kermit_init stores the
 * transport in file-wide state, empties the receive buffer and plugs these functions into the
 * control record. The engine then calls readpkt, which cuts packets out of the bytes that refill
 * buffers, and tx_data to write. It also calls fileinfo, openfile, readfile and closefile to
 * stream the file. The files, the receive buffer and the I/O buffers are static, so every call
 * shares them. The quit flag is reached through the control record's context pointer.
 */
#include "KermitIO.h"

#include "CQuitFlagIF.h"
#include "CSerialIF.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kReceiveBufferSize = 10240;
// While the engine is in its send-data state, each refill asks the transport for at most this many
// bytes.
constexpr int kDataStateReadSize = 8;
constexpr int kInputBufferInUse = 4096;
constexpr int kOutputBufferInUse = 2048;
// scanType reads 1024-byte blocks, so it stops after 48 blocks at most.
constexpr int kTypeScanLimit = 49152;
// "yyyymmdd hh:mm:ss" is 17 characters, plus the terminating NUL.
constexpr int kDateBufferMin = 18;
// In remote mode, three of these in a row end a packet read with -1.
constexpr unsigned char kCtrlC = 3;

// Set by kermit_init. While null, the wrappers below report no input, failed output and a closed
// transport.
CSerialIF* sSerialIF = nullptr;
unsigned char sReceiveBuffer[kReceiveBufferSize];
// Bytes from sReceivePosition up to sReceiveCount are still unread. They are kept between readpkt
// calls, so bytes after one packet's end serve the next.
int sReceiveCount = 0;
int sReceivePosition = 0;
FILE* sInputFile = nullptr;
FILE* sOutputFile = nullptr;
// Kept so that closefile can delete a discarded output file.
std::string sOutputName;
// Eight bytes beyond the lengths given to the engine. readfile writes a terminating zero at
// inputBuffer[count], and count can be 4096.
unsigned char i_buf[kInputBufferInUse + 8];
unsigned char o_buf[kOutputBufferInUse + 8];
// Percent chance that xerror reports a simulated error; at 0 it always returns 0.
int errorrate = 0;
FILE* sDebugLog = nullptr;
bool sDebugOn = false;

// Each wrapper checks the stored transport before use.
unsigned int CWrapperStreamIn(unsigned char* buffer, unsigned int length)
{
    return sSerialIF ? sSerialIF->StreamIn(buffer, length) : 0;
}

bool CWrapperStreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written)
{
    return sSerialIF && sSerialIF->StreamOut(buffer, length, written);
}

bool CWrapperIsOpen()
{
    return sSerialIF && sSerialIF->IsOpen();
}

// Uses the steady clock, so deadlines do not move when the wall clock is changed.
long long monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool quitRequested(const KermitControl* k)
{
    // A null context means no quit is ever seen.
    const auto* quit = static_cast<const CQuitFlagIF*>(k->context);
    return quit && quit->IsAppQuitting();
}

// Waits for input until the deadline; false when the wait ends without any (time-out, or quit
// when honoured). A vanished device ends it too, with *gone set.
bool refill(KermitControl* k, long long deadline, bool honourQuit, bool* gone)
{
    const unsigned int want = k->state == eKermitSendData ? kDataStateReadSize : kReceiveBufferSize;
    for (;;) {
        // Cleared so that an errno left from earlier is not taken for a vanished device.
        errno = 0;
        const unsigned int n = CWrapperStreamIn(sReceiveBuffer, want);
        if (n > 0) {
            // Clamped in case the transport reports more bytes than were asked for.
            sReceiveCount = static_cast<int>(n > want ? want : n);
            sReceivePosition = 0;
            return true;
        }
        if (errno == ENXIO || errno == EIO || !CWrapperIsOpen()) {
            *gone = true;
            return false;
        }
        // Quit and deadline are checked only after an empty read, so input that is already waiting
        // is taken even past the deadline.
        if ((honourQuit && quitRequested(k)) || monotonicMs() >= deadline)
            return false;
        // Sleeps 1 ms between empty reads instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool isTextByte(unsigned char c)
{
    return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

short scanType(const char* path)
{
    // An unopenable file counts as binary (1). Otherwise the result is 0 only if every scanned
    // byte is printable ASCII, tab, newline, form feed or CR.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 1;
    unsigned char block[1024];
    short type = 0;
    // The outer loop stops at the first block holding a non-text byte.
    for (int scanned = 0; scanned < kTypeScanLimit && type == 0;) {
        const size_t n = std::fread(block, 1, sizeof block, f);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i) {
            if (!isTextByte(block[i]))
                type = 1;
        }
        scanned += static_cast<int>(n);
    }
    std::fclose(f);
    return type;
}

int fillBinary(KermitControl* k)
{
    return static_cast<int>(std::fread(k->inputBuffer, 1, k->inputBufferLength, sInputFile));
}

int fillText(KermitControl* k)
{
    int count = 0;
    // Stopping two short leaves room for the CR-LF pair a newline becomes, so count reaches at
    // most inputBufferLength - 1 (4095).
    while (count < k->inputBufferLength - 2) {
        const int c = std::fgetc(sInputFile);
        if (c == EOF)
            break;
        if (c == '\n')
            k->inputBuffer[count++] = '\r';
        k->inputBuffer[count++] = static_cast<unsigned char>(c);
    }
    return count;
}

bool writeAll(const unsigned char* bytes, int count)
{
    return std::fwrite(bytes, 1, count, sOutputFile) == static_cast<size_t>(count);
}

int readPacketBy(KermitControl* k, unsigned char* buffer, long long deadline, bool honourQuit)
{
    // Skips bytes until the start-of-packet byte; a new one restarts the packet. Ends at endOfLine
    // or '\n' and returns the length without the start byte. Returns 0 on time-out, quit or an
    // overlong packet. Returns -1 on a missing buffer, a closed or vanished transport, or three
    // Ctrl-Cs.
    if (!buffer || !CWrapperIsOpen())
        return -1;
    int stored = 0;
    int ctrlCs = 0;
    bool inPacket = false;
    for (;;) {
        if (sReceivePosition >= sReceiveCount) {
            bool gone = false;
            if (!refill(k, deadline, honourQuit, &gone))
                return gone ? -1 : 0;
        }
        const unsigned char c = sReceiveBuffer[sReceivePosition++];
        // Counts consecutive Ctrl-Cs, even outside a packet; any other byte resets the count.
        if (k->remoteMode && c == kCtrlC) {
            if (++ctrlCs >= 3)
                return -1;
        } else {
            ctrlCs = 0;
        }
        if (c == k->startOfPacket) {
            inPacket = true;
            stored = 0;
        } else if (!inPacket) {
            continue;
        } else if (c == k->endOfLine || c == '\n') {
            // The buffer needs maxReceiveLength + 1 bytes, since the overflow check writes index
            // maxReceiveLength before it fires.
            buffer[stored] = 0;
            return stored;
        } else {
            buffer[stored++] = c;
            // The bytes after an overlong packet stay buffered for the next call.
            if (stored > k->maxReceiveLength)
                return 0;
        }
    }
}

} // namespace

int kermit_init(KermitControl* k, KermitResponse* r, unsigned char** fileList, CSerialIF* serialIF)
{
    // Zeroing both records leaves every field not set below at zero or null.
    std::memset(k, 0, sizeof *k);
    std::memset(r, 0, sizeof *r);
    sSerialIF = serialIF;
    // Bytes left from an earlier transfer would be taken for the answer to this one.
    sReceiveCount = 0;
    sReceivePosition = 0;

    k->remoteMode = 1;
    k->transferMode = 1;
    k->binary = 1;
    k->parity = 0;
    k->blockCheckType = 3;
    k->forceBlockCheck3 = 0;
    k->cancelRequest = 0;
    k->keepIncomplete = 0;
    k->fileList = fileList;
    k->inputBuffer = i_buf;
    k->inputBufferLength = kInputBufferInUse;
    k->inputPosition = nullptr;
    k->outputBuffer = o_buf;
    k->outputBufferLength = kOutputBufferInUse;
    k->outputPosition = 0;
    // The engine reaches the transport and files only through these pointers.
    k->readPacket = readpkt;
    k->writeData = tx_data;
    k->inputCheck = inchk;
    k->openFile = openfile;
    k->fileInfo = fileinfo;
    k->readFile = readfile;
    k->writeFile = writefile;
    k->closeFile = closefile;
    k->debug = nullptr;
    // The result is the engine's own initialisation result.
    return kermit(eKermitInit, k, 0, 0, "", r);
}

int readpkt(KermitControl* k, unsigned char* buffer, int)
{
    // The length argument is ignored, and the buffer is bounded by maxReceiveLength instead.
    // Example: with timeoutSeconds 5, the deadline is 5000 ms from now.
    return readPacketBy(k, buffer, monotonicMs() + 1000LL * k->timeoutSeconds, true);
}

int readpktWithin(KermitControl* k, unsigned char* buffer, int waitMs)
{
    return readPacketBy(k, buffer, monotonicMs() + waitMs, false);
}

int tx_data(KermitControl*, const unsigned char* bytes, int count)
{
    // Makes up to ten StreamOut calls, each with what is still unsent; progress is judged by
    // written, not by StreamOut's result. Example: 100 bytes written as 60 then 40 returns 0 after
    // two calls. Nothing left after ten calls, or more written than asked, gives -1.
    if (count <= 0)
        return 0;
    int remaining = count;
    for (int call = 0; call < 10; ++call) {
        unsigned int written = 0;
        CWrapperStreamOut(bytes, static_cast<unsigned int>(remaining), &written);
        if (written > static_cast<unsigned int>(remaining))
            return -1;
        bytes += written;
        remaining -= static_cast<int>(written);
        if (remaining == 0)
            return 0;
    }
    return -1;
}

int inchk(KermitControl*)
{
    // Always reports no input waiting.
    return 0;
}

int openfile(KermitControl* k, const unsigned char* name, int mode)
{
    const char* path = reinterpret_cast<const char*>(name);
    if (mode == eKermitFileRead) {
        // Any earlier input file is closed first. inputCount 0 makes the first readfile fill the
        // buffer.
        if (sInputFile)
            std::fclose(sInputFile);
        sInputFile = std::fopen(path, "rb");
        if (!sInputFile)
            return -1;
        k->firstByte = 1;
        k->inputBuffer[0] = 0;
        k->inputPosition = k->inputBuffer;
        k->inputCount = 0;
        return 0;
    }
    if (mode == eKermitFileWrite) {
        if (sOutputFile)
            std::fclose(sOutputFile);
        sOutputFile = std::fopen(path, "wb");
        sOutputName = sOutputFile ? path : "";
        return sOutputFile ? 0 : -1;
    }
    // Modes other than read and write fail.
    return -1;
}

long fileinfo(KermitControl* k, const unsigned char* name, unsigned char* dateBuffer, int bufferLength,
              short* type, short mode)
{
    const char* path = reinterpret_cast<const char*>(name);
    struct stat st
    {};
    // The date needs at least 18 bytes, and the file must exist.
    if (!dateBuffer || bufferLength < kDateBufferMin || stat(path, &st) != 0)
        return -1;
    struct tm local
    {};
    localtime_r(&st.st_mtime, &local);
    std::snprintf(reinterpret_cast<char*>(dateBuffer), bufferLength, "%04d%02d%02d %02d:%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
    // Mode 0 scans the file's content; any other mode takes the type from k->binary.
    if (type)
        *type = mode == 0 ? scanType(path) : (k->binary ? 1 : 0);
    return static_cast<long>(st.st_size);
}

int readfile(KermitControl* k)
{
    // inputPosition stays null from kermit_init until openfile succeeds.
    if (!k->inputPosition)
        return -1;
    if (k->inputCount <= 0) {
        // With no input file the count is 0, and -1 reports the end of data.
        const int count = sInputFile ? (k->binary ? fillBinary(k) : fillText(k)) : 0;
        k->inputBuffer[count] = 0;
        if (count <= 0)
            return -1;
        k->inputCount = count;
        k->inputPosition = k->inputBuffer;
    }
    --k->inputCount;
    // The byte comes back as 0 to 255, so a 0xFF byte is never taken for -1.
    return *k->inputPosition++;
}

int writefile(KermitControl* k, const unsigned char* bytes, int count)
{
    if (!sOutputFile)
        return -1;
    // In binary mode the bytes are written unchanged.
    if (k->binary)
        return writeAll(bytes, count) ? 0 : -1;
    // Text mode drops every CR and stops at the first NUL. Example: "ab\r\ncd" writes "ab", then
    // "\ncd", giving "ab\ncd". A short write makes the result -1 but does not stop later runs.
    bool complete = true;
    int runStart = 0;
    for (int i = 0; i <= count; ++i) {
        if (i == count || bytes[i] == '\r' || bytes[i] == 0) {
            if (i > runStart && !writeAll(bytes + runStart, i - runStart))
                complete = false;
            if (i < count && bytes[i] == 0)
                break;
            runStart = i + 1;
        }
    }
    return complete ? 0 : -1;
}

int closefile(KermitControl* k, unsigned char status, int mode)
{
    if (mode == eKermitFileRead) {
        if (!sInputFile)
            return 0;
        const int rc = std::fclose(sInputFile);
        sInputFile = nullptr;
        return rc == 0 ? 0 : -1;
    }
    if (mode == eKermitFileWrite || mode == eKermitFileWriteAppend) {
        if (!sOutputFile)
            return 0;
        const int rc = std::fclose(sOutputFile);
        sOutputFile = nullptr;
        // With keepIncomplete left at 0 by kermit_init, a closing status of 'D' deletes the partly
        // written file.
        if (status == 'D' && !k->keepIncomplete)
            std::remove(sOutputName.c_str());
        return rc == 0 ? 0 : -1;
    }
    return -1;
}

int xerror()
{
    return errorrate > 0 && std::rand() % 100 < errorrate ? 1 : 0;
}

int dodebug(int kind, const unsigned char* label, const unsigned char* text, long value)
{
    if (!sDebugOn)
        return 0;
    // Opened lazily as debug.log in the working directory; standard error is used if that fails.
    if (!sDebugLog)
        sDebugLog = std::fopen("debug.log", "w");
    FILE* out = sDebugLog ? sDebugLog : stderr;
    std::fprintf(out, "%d %s %s %ld\n", kind, label ? reinterpret_cast<const char*>(label) : "",
                 text ? reinterpret_cast<const char*>(text) : "", value);
    return 0;
}

int devopen(const char*)
{
    return 1;
}

int devclose()
{
    return 1;
}

// pktmode and devsettings report only whether the transport is open; devrestore ignores that
// answer.
int pktmode(short)
{
    return CWrapperIsOpen() ? 1 : 0;
}

int devsettings(const char*)
{
    return CWrapperIsOpen() ? 1 : 0;
}

int devrestore()
{
    CWrapperIsOpen();
    return 1;
}
