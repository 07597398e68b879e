// The platform side of the Kermit sender: packet reading and writing over the serial transport,
// the file callbacks, and the engine's error simulation hook. The state is process-wide, so one
// transfer runs at a time.
#pragma once

#include "KermitEngine.h"

class CSerialIF;

// Clears both records, makes the transfer settings, plugs in the callbacks below and runs the
// engine's initialisation; 0 on success. The transport serves every callback until the next call.
int kermit_init(KermitControl* k, KermitResponse* r, unsigned char** fileList, CSerialIF* serialIF);

// Callbacks of the engine.
int readpkt(KermitControl* k, unsigned char* buffer, int length);
int tx_data(KermitControl* k, const unsigned char* bytes, int count);
// As readpkt, but for a cancel's wait for the last acknowledgements: at most waitMs, and the
// quit flag does not cut it short.
int readpktWithin(KermitControl* k, unsigned char* buffer, int waitMs);
int inchk(KermitControl* k);
int openfile(KermitControl* k, const unsigned char* name, int mode);
long fileinfo(KermitControl* k, const unsigned char* name, unsigned char* dateBuffer, int bufferLength,
              short* type, short mode);
int readfile(KermitControl* k);
int writefile(KermitControl* k, const unsigned char* bytes, int count);
int closefile(KermitControl* k, unsigned char status, int mode);

// Kept for the engine's set of platform functions; nothing in the program calls them.
int dodebug(int kind, const unsigned char* label, const unsigned char* text, long value);
int devopen(const char* device);
int devclose();
int pktmode(short on);
int devsettings(const char* settings);
int devrestore();

// Room for the path in the file list's name buffer, terminating NUL included.
constexpr int kKermitPathBufferSize = 1024;
