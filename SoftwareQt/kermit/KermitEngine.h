#pragma once
// The sender side of the Kermit file-transfer protocol, driven step by step by its caller.
//
// The caller fills a control record (settings and callbacks), runs kermit() with eKermitInit,
// then eKermitSend, then, for every packet it reads into a receive slot (or for every read that
// timed out, with length 0), eKermitRun, until the result is no longer eKermitRunning.
// While sending file data the engine writes at most one packet per call: as long as
// kermitReadyToSend() says so, the caller runs eKermitContinue (no input) before it reads again,
// so it can look at its own cancel flag and report progress between packets.
// To cancel, the caller may first run eKermitSettle on what it reads until kermitOutstanding() is 0
// (acknowledgements are taken, nothing new is sent), then eKermitError: a receiver that flushes
// its input after each packet would lose an error packet sent right behind an unacknowledged one.
// The error goes under every number and in every block check the receiver may expect at that
// moment. A second eKermitError after the first sends the same error packets again.
// The transfer is done only once the receiver has acknowledged the end of file and the end of
// transmission (stop and wait, a NAK for the packet after them counts, as the protocol has it).
// Once the end of file is acknowledged the receiver holds the file whole; an end of transmission
// that then gets no acknowledgement after all its tries ends as eKermitDoneEndUnconfirmed, not as
// a failure: the receiver most likely took it and ended before its answer could come again, and
// whoever checks the file (the device's verification) judges it. An end of file that gets none
// stays a failure.
// The engine writes its packets through the writeData callback and reads the file through the
// file callbacks. It knows no clock: a read that times out is how it learns of a silent peer.
// No memory is allocated: everything lives in the two records.

#include <cstdint>

enum eKermitAction : short
{
    eKermitInit = 0,
    eKermitRun = 1,
    eKermitContinue = 3,
    eKermitError = 5,
    eKermitSend = 6,
    eKermitSettle = 7,
};

enum eKermitResult : int
{
    eKermitFailed = -1,
    eKermitRunning = 0,
    eKermitDone = 3,
    // The receiver acknowledged the end of file; the end of transmission went unacknowledged.
    eKermitDoneEndUnconfirmed = 4,
};

// Values are fixed: the packet reader looks for eKermitSendData to size its reads.
enum eKermitState : short
{
    eKermitIdle = 0,
    eKermitSendInit = 11,
    eKermitSendFile = 12,
    eKermitSendAttributes = 13,
    eKermitSendData = 14,
    eKermitSendEof = 15,
    eKermitSendEot = 16,
    eKermitComplete = 20,
    eKermitAborted = 21,
    eKermitEndUnconfirmed = 22, // see eKermitDoneEndUnconfirmed
};

enum eKermitFileMode : int
{
    eKermitFileRead = 1,
    eKermitFileWrite = 2,
    eKermitFileWriteAppend = 3,
};

constexpr int kKermitMaxPacket = 9024; // longest extended-length packet the protocol allows
constexpr int kKermitMaxWindow = 31;   // largest sliding window the protocol allows
// Send slots: a full window, and one more for the error packets of a cancel at a full window,
// which go under every number in flight and the next.
constexpr int kKermitSendSlots = kKermitMaxWindow + 1;
constexpr int kKermitReceiveSlotSize = 2048; // what the caller may read into one receive slot
constexpr int kKermitReceiveSlots = 2;
constexpr int kKermitNameSize = 1024;
constexpr int kKermitMessageSize = 256;
constexpr int kKermitDateSize = 24;

struct KermitControl;

using KermitReadPacketFn = int (*)(KermitControl* k, unsigned char* buffer, int length);
using KermitWriteDataFn = int (*)(KermitControl* k, const unsigned char* bytes, int count);
using KermitInputCheckFn = int (*)(KermitControl* k);
using KermitOpenFileFn = int (*)(KermitControl* k, const unsigned char* name, int mode);
using KermitFileInfoFn = long (*)(KermitControl* k, const unsigned char* name, unsigned char* dateBuffer,
                                  int bufferLength, short* type, short mode);
using KermitReadFileFn = int (*)(KermitControl* k);
using KermitWriteFileFn = int (*)(KermitControl* k, const unsigned char* bytes, int count);
using KermitCloseFileFn = int (*)(KermitControl* k, unsigned char status, int mode);
using KermitDebugFn = int (*)(int kind, const unsigned char* label, const unsigned char* text, long value);

// One packet as sent, kept until the receiver acknowledges it.
struct KermitSendSlot
{
    unsigned char bytes[kKermitMaxPacket + 16];
    int start;  // first byte of the packet (its start-of-packet character)
    int length; // bytes from start up to and including the end-of-line character
    int seq;
    unsigned char type;
    short retries;
    bool acknowledged;
};

struct KermitReceiveSlot
{
    unsigned char bytes[kKermitReceiveSlotSize + 8];
    bool inUse;
};

// What both sides agreed in the Send-Init exchange; until then the protocol's defaults.
struct KermitLinkParameters
{
    int sendPacketMax; // longest packet the receiver takes (LEN..check for normal packets)
    bool longPackets;
    int window;    // packets in flight
    int checkType; // 1, 2 or 3
    unsigned char ctlPrefix;
    unsigned char binPrefix;    // 0: no 8th-bit prefixing
    unsigned char repeatPrefix; // 0: no repeat counts
    bool attributes;
    int padCount;
    unsigned char padChar;
    unsigned char endOfLine; // the receiver's
    int peerTimeout;
};

struct KermitControl
{
    // Settings made by the caller before eKermitInit.
    short remoteMode;   // three Ctrl-C in a row end a packet read
    short transferMode; // 1: manual, the binary setting is used as it stands
    short binary;
    short parity;         // 0: none; anything else asks for 8th-bit prefixing
    short blockCheckType; // requested: 1, 2 or 3
    short forceBlockCheck3;
    short cancelRequest;
    short keepIncomplete;
    unsigned char** fileList; // names of the files to send, ended by a null entry

    unsigned char* inputBuffer; // file input buffer, filled by readFile
    int inputBufferLength;
    unsigned char* inputPosition;
    int inputCount;
    unsigned char* outputBuffer;
    int outputBufferLength;
    int outputPosition;

    KermitReadPacketFn readPacket;
    KermitWriteDataFn writeData;
    KermitInputCheckFn inputCheck;
    KermitOpenFileFn openFile;
    KermitFileInfoFn fileInfo;
    KermitReadFileFn readFile;
    KermitWriteFileFn writeFile;
    KermitCloseFileFn closeFile;
    KermitDebugFn debug;
    void* context; // the caller's, untouched by the engine

    // Set by eKermitInit; the caller may adjust them before eKermitSend.
    unsigned char startOfPacket;
    unsigned char endOfLine;
    int maxReceiveLength; // longest packet the packet reader stores
    int timeoutSeconds;   // how long the packet reader waits for a packet
    int retryLimit;       // sends of one packet before the transfer fails
    int windowSize;       // largest window offered to the receiver
    bool prefixAllControls;

    // Engine state.
    short state;
    short firstByte;
    int result;
    KermitLinkParameters link;
    bool prefixTable[256];
    int nextSeq;
    int windowFirst;
    int windowCount;
    int idleEvents;
    int errorPackets; // the error packets that ended the transfer, kept at the window's front for a resend
    int fileIndex;
    bool fileOpen;
    bool endOfFile;
    int lookahead;   // next file byte already read, or -1
    int pendingByte; // byte run read but not yet encoded, or -1
    int pendingCount;
    long fileSize;
    long bytesSent;
    unsigned char fileDate[kKermitDateSize];
    short fileType;
    KermitReceiveSlot receiveSlots[kKermitReceiveSlots];
    KermitSendSlot window[kKermitSendSlots];
};

struct KermitResponse
{
    int status;
    short state;
    long fileSize;
    long bytesSent;
    unsigned char fileName[kKermitNameSize];
    unsigned char message[kKermitMessageSize]; // the receiver's error text, or why we gave up
};

// One step of the engine; see eKermitAction. Returns an eKermitResult.
int kermit(short action, KermitControl* k, short slot, int length, const char* message, KermitResponse* r);

// True when the window has room for another data packet that eKermitContinue would send now.
bool kermitReadyToSend(const KermitControl* k);

// Packets sent and not yet acknowledged.
int kermitOutstanding(const KermitControl* k);

// A free receive slot for the next packet read, with its index; null when none is free.
unsigned char* getrslot(KermitControl* k, short* slot);
int freerslot(KermitControl* k, short slot);

// Error simulation: a non-zero answer makes the engine damage the packet it is about to send.
// The engine's own definition answers 0; a program may define its own.
int xerror();
