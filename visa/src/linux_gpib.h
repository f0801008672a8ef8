// The part of linux-gpib's C API that the GPIB backend uses, declared from the library's
// documentation. libgpib.so.0 is loaded at run time, so nothing links against these; the test
// stand-in in visa/tests implements them, which keeps both sides to the same signatures.
#pragma once

extern "C" {
int ibdev(int board_index, int pad, int sad, int timeout, int send_eoi, int eos);
int ibonl(int ud, int online);
int ibwrt(int ud, const void* data, long count);
int ibrd(int ud, void* buffer, long count);
int ibclr(int ud);
int ibloc(int ud);
int ibtmo(int ud, int timeout);
int ibask(int ud, int option, int* value);
int ibln(int ud, int pad, int sad, short* found_listener);
int ibsre(int ud, int enable);
int ibcmd(int ud, const void* commands, long count);
// Serial poll and group execute trigger; optional (the backend works without them).
int ibrsp(int ud, char* spr);
int ibtrg(int ud);
// End-of-string settings: reads end at the byte given (with kReos).
int ibeos(int ud, int v);
// Status of a descriptor; with a mask of 0 it returns at once (service requests are polled).
// Optional.
int ibwait(int ud, int mask);
int ThreadIberr(void);
long ThreadIbcntl(void);
}

namespace gpib {

// ibsta bits.
constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
constexpr int kRqs = 0x0800;  // device descriptor: the device requests service
constexpr int kCmpl = 0x0100;

// ibeos bits, with the end-of-string byte in the low eight.
constexpr int kReos = 0x0400;  // a read ends at the byte
constexpr int kBin = 0x1000;   // compare all eight bits

// iberr values.
constexpr int kEdvr = 0;  // system error; ibcntl holds errno
constexpr int kEnol = 2;  // no listeners
constexpr int kEarg = 4;
constexpr int kEabo = 6;  // I/O aborted (time-out)
constexpr int kEneb = 7;  // no such board

constexpr int kIbaPad = 0x1;  // ibask: primary address
constexpr int kNoSad = 0;     // ibln/ibdev: no secondary address
constexpr int kSadBase = 0x60;

// ibtmo codes 1 (T10us) .. 17 (T1000s), and 0 (TNONE) for no time limit.
constexpr int kTnone = 0;
constexpr long long kTimeoutMicros[] = {
    0,      10,     30,      100,     300,      1000,     3000,      10000,     30000,
    100000, 300000, 1000000, 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
constexpr int kTimeoutCodes = 18;

// Multiline bus commands.
constexpr unsigned char kUnlisten = 0x3F;
constexpr unsigned char kListenBase = 0x20;  // LAD = 0x20 | primary address
constexpr unsigned char kLocalLockout = 0x11;

}  // namespace gpib
