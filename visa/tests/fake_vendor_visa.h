// What the test-only vendor VISA library (fake_vendor_visa.cpp) answers, so the forwarding test
// can tell its answers from anything our own library would produce.
#pragma once

#include "visa.h"

namespace fake_vendor {

// Function n returns status(n): the 13 basic functions numbered in the order of visa.h without
// viParseRsrcEx (viOpenDefaultRM = 1), then viVPrintf = 14, viReadSTB = 15, viLock = 16.
constexpr ViStatus status(int n) {
  return static_cast<ViStatus>(0x3FFF6200 + n);
}

constexpr ViSession kResourceManager = 0x6284;
constexpr ViFindList kFindList = 0x7001;
constexpr ViSession kSession = 0x8001;
constexpr ViUInt32 kFoundCount = 3;
constexpr ViUInt16 kIntfType = 0x11;
constexpr ViUInt16 kIntfNum = 0x22;
constexpr ViUInt32 kAttributeValue = 0xCAFE;
constexpr ViUInt32 kWrittenCount = 4;  // deliberately not the count asked for
constexpr const char* kFirstFound = "VENDOR::FIRST";
constexpr const char* kNextFound = "VENDOR::NEXT";
constexpr const char* kDescription = "vendor description";
constexpr const char* kReadData = "VENDOR";
constexpr ViUInt16 kStatusByte = 0x42;
constexpr const char* kAccessKey = "vendor key";

}  // namespace fake_vendor

// The calls recorded so far, one line each ("viOpen 25220 TCPIP::h::INSTR 1 1234"); nullptr past
// the last.
extern "C" const char* fake_vendor_call(int index);
