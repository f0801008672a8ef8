// Test-only vendor VISA library: the 13 VISA functions every vendor library has and three
// optional ones (viVPrintf, viReadSTB, viLock), each recording its call with its arguments and
// answering with the distinctive values of fake_vendor_visa.h.
#include "fake_vendor_visa.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The log lives in a function-local static built on first use, so any exported function can record
// into it whatever order static objects are set up in.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

// Each call becomes one printf-style line. vsnprintf cuts anything past 511 characters. The format
// attribute lets the compiler check every record call's arguments against its format string.
__attribute__((format(printf, 1, 2))) void record(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  calls().push_back(line);
}

void copy(ViChar* target, const char* text) {
  std::strcpy(target, text);  // the callers pass VI_FIND_BUFLEN buffers
}

}  // namespace

using namespace fake_vendor;

extern "C" {

// Returns nullptr for a negative index or one past the last record, so a test can walk the log
// from 0 until nullptr. The pointer is into the stored string, so a test should copy it before
// making further calls that record.
const char* fake_vendor_call(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < calls().size() ? calls()[index].c_str()
                                                                        : nullptr;
}

// Each function writes its fixed answers from fake_vendor_visa.h into its out-parameters and
// returns its own status(n), so a test can tell which function's result reached it.
ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
  record("viOpenDefaultRM");
  *vi = kResourceManager;
  return status(1);
}

// The expression is only recorded: every search gets the same list handle, count and first name,
// whatever it asks for.
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar _VI_FAR desc[]) {
  record("viFindRsrc %u %s", sesn, expr);
  *vi = kFindList;
  *retCnt = kFoundCount;
  copy(desc, kFirstFound);
  return status(2);
}

ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar _VI_FAR desc[]) {
  record("viFindNext %u", vi);
  copy(desc, kNextFound);
  return status(3);
}

ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                              ViPUInt16 intfNum) {
  record("viParseRsrc %u %s", rmSesn, rsrcName);
  *intfType = kIntfType;
  *intfNum = kIntfNum;
  return status(4);
}

ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                         ViPSession vi) {
  record("viOpen %u %s %u %u", sesn, name, mode, timeout);
  *vi = kSession;
  return status(5);
}

ViStatus _VI_FUNC viClose(ViObject vi) {
  record("viClose %u", vi);
  return status(6);
}

ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  // The value is widened to unsigned long long so that %#llx takes the right number of bytes from
  // the varargs, whatever the width of ViAttrState.
  record("viSetAttribute %u %#x %#llx", vi, attrName, static_cast<unsigned long long>(attrValue));
  return status(7);
}

ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_FAR* attrValue) {
  record("viGetAttribute %u %#x", vi, attrName);
  // Copies sizeof kAttributeValue bytes for every attribute, so the caller's buffer must hold at
  // least that much.
  std::memcpy(attrValue, &kAttributeValue, sizeof kAttributeValue);
  return status(8);
}

ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus code, ViChar _VI_FAR desc[]) {
  record("viStatusDesc %u %d", vi, code);
  copy(desc, kDescription);
  return status(9);
}

ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  record("viRead %u %u", vi, cnt);
  // cnt is recorded but is not used as a limit. All of kReadData goes into buf without a
  // terminating NUL, and retCnt reports its length.
  std::size_t n = std::strlen(kReadData);
  std::memcpy(buf, kReadData, n);
  *retCnt = static_cast<ViUInt32>(n);
  return status(10);
}

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  // %.*s prints exactly cnt bytes, because the written buffer need not end in a NUL. retCnt gets
  // kWrittenCount whatever cnt was.
  record("viWrite %u %.*s %u", vi, static_cast<int>(cnt), reinterpret_cast<const char*>(buf), cnt);
  *retCnt = kWrittenCount;
  return status(11);
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  record("viClear %u", vi);
  return status(12);
}

ViStatus _VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode) {
  record("viGpibControlREN %u %u", vi, static_cast<unsigned>(mode));
  return status(13);
}

// Of formatted I/O only the va_list form of viPrintf: the arguments must arrive intact, and the
// functions it lacks are not forwarded.
ViStatus _VI_FUNC viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
  // The arguments are expanded here, so the recorded line shows whether the va_list arrived
  // intact. Text past 255 characters is cut.
  char text[256];
  std::vsnprintf(text, sizeof text, writeFmt, params);
  record("viVPrintf %u %s", vi, text);
  return status(14);
}

// Two of the optional status and lock functions; the others are left out on purpose.
ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 stb) {
  record("viReadSTB %u", vi);
  *stb = kStatusByte;
  return status(15);
}

ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                         ViConstKeyId requestedKey, ViChar _VI_FAR accessKey[]) {
  record("viLock %u %u %u %s", vi, lockType, timeout, requestedKey);
  // accessKey is filled in for either lock type, so callers must pass a buffer even when they
  // asked for no shared key.
  copy(accessKey, kAccessKey);
  return status(16);
}
}
