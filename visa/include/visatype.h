/* Basic VISA types (IVI VISA, VPP-4.3), written for this project's VISA library. */
#ifndef MODEL6284_VISATYPE_H
#define MODEL6284_VISATYPE_H

#include <stdarg.h>
#include <stdint.h>

#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed
#define _VI_ERROR (-2147483647 - 1)

typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef int16_t ViInt16;
typedef uint8_t ViUInt8;
typedef int8_t ViInt8;
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef ViUInt32* ViPUInt32;
typedef ViInt32* ViPInt32;
typedef ViUInt16* ViPUInt16;
typedef ViInt16* ViPInt16;
typedef ViUInt8* ViPUInt8;
typedef ViInt8* ViPInt8;
typedef ViUInt64* ViPUInt64;
typedef ViInt64* ViPInt64;

typedef char ViChar;
typedef ViChar* ViPChar;
typedef unsigned char ViByte;
typedef ViByte* ViPByte;
typedef void* ViAddr;
typedef ViAddr* ViPAddr;
typedef double ViReal64;
typedef ViReal64* ViPReal64;
typedef float ViReal32;
typedef ViReal32* ViPReal32;

typedef ViUInt16 ViBoolean;
typedef ViBoolean* ViPBoolean;

typedef ViPByte ViBuf;
typedef const ViByte* ViConstBuf;
typedef ViPByte ViPBuf;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViPString;

typedef ViInt32 ViStatus;
typedef ViStatus* ViPStatus;
typedef ViUInt32 ViObject;
typedef ViObject* ViPObject;
typedef ViObject ViSession;
typedef ViSession* ViPSession;
typedef ViObject ViFindList;
typedef ViFindList* ViPFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt64 ViAttrState;
typedef void* ViPAttrState;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode* ViPAccessMode;
typedef ViUInt32 ViVersion;
typedef ViVersion* ViPVersion;
typedef va_list ViVAList;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;

/* Events and locks */
typedef ViKeyId* ViPKeyId;
typedef ViObject ViEvent;
typedef ViEvent* ViPEvent;
typedef ViUInt32 ViEventType;
typedef ViEventType* ViPEventType;
typedef ViUInt32 ViEventFilter;
typedef ViStatus(_VI_FUNCH* ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event,
                                     ViAddr userHandle);

#define VI_NULL 0
#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)

#endif
