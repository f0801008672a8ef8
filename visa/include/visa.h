/* The VISA C interface (IVI VISA, VPP-4.3): the operations, statuses and attributes this project
 * uses, with their published names and values, written for this project's VISA library
 * (libmodel6284-visa). Programs written against a VISA for these calls compile against it. */
#ifndef MODEL6284_VISA_H
#define MODEL6284_VISA_H

#include "visatype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VI_SPEC_VERSION (0x00500800U)
#define VI_FIND_BUFLEN (256)

/* Completion codes */
#define VI_SUCCESS (0)
#define VI_SUCCESS_EVENT_EN (0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS (0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY (0x3FFF0004)
#define VI_SUCCESS_TERM_CHAR (0x3FFF0005)
#define VI_SUCCESS_MAX_CNT (0x3FFF0006)
#define VI_SUCCESS_DEV_NPRESENT (0x3FFF007D)
#define VI_SUCCESS_QUEUE_NEMPTY (0x3FFF0080)
#define VI_WARN_NSUP_ATTR_STATE (0x3FFF0084)
#define VI_WARN_NULL_OBJECT (0x3FFF0082)
#define VI_WARN_UNKNOWN_STATUS (0x3FFF0085)
#define VI_WARN_NSUP_BUF (0x3FFF0088)

/* Errors */
#define VI_ERROR_SYSTEM_ERROR (_VI_ERROR + 0x3FFF0000)
#define VI_ERROR_INV_OBJECT (_VI_ERROR + 0x3FFF000E)
#define VI_ERROR_RSRC_LOCKED (_VI_ERROR + 0x3FFF000F)
#define VI_ERROR_INV_EXPR (_VI_ERROR + 0x3FFF0010)
#define VI_ERROR_RSRC_NFOUND (_VI_ERROR + 0x3FFF0011)
#define VI_ERROR_INV_RSRC_NAME (_VI_ERROR + 0x3FFF0012)
#define VI_ERROR_INV_ACC_MODE (_VI_ERROR + 0x3FFF0013)
#define VI_ERROR_TMO (_VI_ERROR + 0x3FFF0015)
#define VI_ERROR_CLOSING_FAILED (_VI_ERROR + 0x3FFF0016)
#define VI_ERROR_INV_DEGREE (_VI_ERROR + 0x3FFF001B)
#define VI_ERROR_INV_JOB_ID (_VI_ERROR + 0x3FFF001C)
#define VI_ERROR_NSUP_ATTR (_VI_ERROR + 0x3FFF001D)
#define VI_ERROR_NSUP_ATTR_STATE (_VI_ERROR + 0x3FFF001E)
#define VI_ERROR_ATTR_READONLY (_VI_ERROR + 0x3FFF001F)
#define VI_ERROR_INV_LOCK_TYPE (_VI_ERROR + 0x3FFF0020)
#define VI_ERROR_INV_ACCESS_KEY (_VI_ERROR + 0x3FFF0021)
#define VI_ERROR_INV_EVENT (_VI_ERROR + 0x3FFF0026)
#define VI_ERROR_INV_MECH (_VI_ERROR + 0x3FFF0027)
#define VI_ERROR_HNDLR_NINSTALLED (_VI_ERROR + 0x3FFF0028)
#define VI_ERROR_INV_HNDLR_REF (_VI_ERROR + 0x3FFF0029)
#define VI_ERROR_INV_CONTEXT (_VI_ERROR + 0x3FFF002A)
#define VI_ERROR_NENABLED (_VI_ERROR + 0x3FFF002F)
#define VI_ERROR_ABORT (_VI_ERROR + 0x3FFF0030)
#define VI_ERROR_RAW_WR_PROT_VIOL (_VI_ERROR + 0x3FFF0034)
#define VI_ERROR_RAW_RD_PROT_VIOL (_VI_ERROR + 0x3FFF0035)
#define VI_ERROR_OUTP_PROT_VIOL (_VI_ERROR + 0x3FFF0036)
#define VI_ERROR_INP_PROT_VIOL (_VI_ERROR + 0x3FFF0037)
#define VI_ERROR_BERR (_VI_ERROR + 0x3FFF0038)
#define VI_ERROR_IN_PROGRESS (_VI_ERROR + 0x3FFF0039)
#define VI_ERROR_INV_SETUP (_VI_ERROR + 0x3FFF003A)
#define VI_ERROR_QUEUE_ERROR (_VI_ERROR + 0x3FFF003B)
#define VI_ERROR_ALLOC (_VI_ERROR + 0x3FFF003C)
#define VI_ERROR_INV_MASK (_VI_ERROR + 0x3FFF003D)
#define VI_ERROR_IO (_VI_ERROR + 0x3FFF003E)
#define VI_ERROR_INV_FMT (_VI_ERROR + 0x3FFF003F)
#define VI_ERROR_NSUP_FMT (_VI_ERROR + 0x3FFF0041)
#define VI_ERROR_LINE_IN_USE (_VI_ERROR + 0x3FFF0042)
#define VI_ERROR_NSUP_MODE (_VI_ERROR + 0x3FFF0046)
#define VI_ERROR_SRQ_NOCCURRED (_VI_ERROR + 0x3FFF004A)
#define VI_ERROR_INV_SPACE (_VI_ERROR + 0x3FFF004E)
#define VI_ERROR_INV_OFFSET (_VI_ERROR + 0x3FFF0051)
#define VI_ERROR_INV_WIDTH (_VI_ERROR + 0x3FFF0052)
#define VI_ERROR_NSUP_OFFSET (_VI_ERROR + 0x3FFF0054)
#define VI_ERROR_NSUP_VAR_WIDTH (_VI_ERROR + 0x3FFF0055)
#define VI_ERROR_WINDOW_NMAPPED (_VI_ERROR + 0x3FFF0057)
#define VI_ERROR_RESP_PENDING (_VI_ERROR + 0x3FFF0059)
#define VI_ERROR_NLISTENERS (_VI_ERROR + 0x3FFF005F)
#define VI_ERROR_NCIC (_VI_ERROR + 0x3FFF0060)
#define VI_ERROR_NSYS_CNTLR (_VI_ERROR + 0x3FFF0061)
#define VI_ERROR_NSUP_OPER (_VI_ERROR + 0x3FFF0067)
#define VI_ERROR_INTR_PENDING (_VI_ERROR + 0x3FFF0068)
#define VI_ERROR_ASRL_PARITY (_VI_ERROR + 0x3FFF006A)
#define VI_ERROR_ASRL_FRAMING (_VI_ERROR + 0x3FFF006B)
#define VI_ERROR_ASRL_OVERRUN (_VI_ERROR + 0x3FFF006C)
#define VI_ERROR_TRIG_NMAPPED (_VI_ERROR + 0x3FFF006E)
#define VI_ERROR_NSUP_ALIGN_OFFSET (_VI_ERROR + 0x3FFF0070)
#define VI_ERROR_USER_BUF (_VI_ERROR + 0x3FFF0071)
#define VI_ERROR_RSRC_BUSY (_VI_ERROR + 0x3FFF0072)
#define VI_ERROR_NSUP_WIDTH (_VI_ERROR + 0x3FFF0076)
#define VI_ERROR_INV_PARAMETER (_VI_ERROR + 0x3FFF0078)
#define VI_ERROR_INV_PROT (_VI_ERROR + 0x3FFF0079)
#define VI_ERROR_INV_SIZE (_VI_ERROR + 0x3FFF007B)
#define VI_ERROR_WINDOW_MAPPED (_VI_ERROR + 0x3FFF0080)
#define VI_ERROR_NIMPL_OPER (_VI_ERROR + 0x3FFF0081)
#define VI_ERROR_INV_LENGTH (_VI_ERROR + 0x3FFF0083)
#define VI_ERROR_INV_MODE (_VI_ERROR + 0x3FFF0091)
#define VI_ERROR_SESN_NLOCKED (_VI_ERROR + 0x3FFF009C)
#define VI_ERROR_MEM_NSHARED (_VI_ERROR + 0x3FFF009D)
#define VI_ERROR_LIBRARY_NFOUND (_VI_ERROR + 0x3FFF009E)
#define VI_ERROR_NSUP_INTR (_VI_ERROR + 0x3FFF009F)
#define VI_ERROR_INV_LINE (_VI_ERROR + 0x3FFF00A0)
#define VI_ERROR_FILE_ACCESS (_VI_ERROR + 0x3FFF00A1)
#define VI_ERROR_FILE_IO (_VI_ERROR + 0x3FFF00A2)
#define VI_ERROR_NSUP_LINE (_VI_ERROR + 0x3FFF00A3)
#define VI_ERROR_NSUP_MECH (_VI_ERROR + 0x3FFF00A4)
#define VI_ERROR_INTF_NUM_NCONFIG (_VI_ERROR + 0x3FFF00A5)
#define VI_ERROR_CONN_LOST (_VI_ERROR + 0x3FFF00A6)
#define VI_ERROR_MACHINE_NAVAIL (_VI_ERROR + 0x3FFF00A7)
#define VI_ERROR_NPERMISSION (_VI_ERROR + 0x3FFF00A8)

/* Attributes */
#define VI_ATTR_RSRC_CLASS (0xBFFF0001U)
#define VI_ATTR_RSRC_NAME (0xBFFF0002U)
#define VI_ATTR_RSRC_IMPL_VERSION (0x3FFF0003U)
#define VI_ATTR_RSRC_LOCK_STATE (0x3FFF0004U)
#define VI_ATTR_MAX_QUEUE_LENGTH (0x3FFF0005U)
#define VI_ATTR_USER_DATA_32 (0x3FFF0007U)
#define VI_ATTR_USER_DATA_64 (0x3FFF000AU)
#if defined(_LP64) || defined(__LP64__)
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_64
#else
#define VI_ATTR_USER_DATA VI_ATTR_USER_DATA_32
#endif
#define VI_ATTR_DMA_ALLOW_EN (0x3FFF001EU)
#define VI_ATTR_SEND_END_EN (0x3FFF0016U)
#define VI_ATTR_RD_BUF_OPER_MODE (0x3FFF002AU)
#define VI_ATTR_RD_BUF_SIZE (0x3FFF002BU)
#define VI_ATTR_WR_BUF_OPER_MODE (0x3FFF002DU)
#define VI_ATTR_WR_BUF_SIZE (0x3FFF002EU)
#define VI_ATTR_TERMCHAR (0x3FFF0018U)
#define VI_ATTR_TMO_VALUE (0x3FFF001AU)
#define VI_ATTR_IO_PROT (0x3FFF001CU)
#define VI_ATTR_SUPPRESS_END_EN (0x3FFF0036U)
#define VI_ATTR_TERMCHAR_EN (0x3FFF0038U)
#define VI_ATTR_RSRC_SPEC_VERSION (0x3FFF0170U)
#define VI_ATTR_INTF_TYPE (0x3FFF0171U)
#define VI_ATTR_GPIB_PRIMARY_ADDR (0x3FFF0172U)
#define VI_ATTR_GPIB_SECONDARY_ADDR (0x3FFF0173U)
#define VI_ATTR_RSRC_MANF_NAME (0xBFFF0174U)
#define VI_ATTR_RSRC_MANF_ID (0x3FFF0175U)
#define VI_ATTR_INTF_NUM (0x3FFF0176U)
#define VI_ATTR_INTF_INST_NAME (0xBFFF00E9U)
#define VI_ATTR_MANF_ID (0x3FFF00D9U)
#define VI_ATTR_MANF_NAME (0xBFFF0072U)
#define VI_ATTR_MODEL_NAME (0xBFFF0077U)
#define VI_ATTR_MODEL_CODE (0x3FFF00DFU)
#define VI_ATTR_TCPIP_ADDR (0xBFFF0195U)
#define VI_ATTR_TCPIP_HOSTNAME (0xBFFF0196U)
#define VI_ATTR_TCPIP_PORT (0x3FFF0197U)
#define VI_ATTR_TCPIP_DEVICE_NAME (0xBFFF0199U)
#define VI_ATTR_TCPIP_NODELAY (0x3FFF019AU)
#define VI_ATTR_TCPIP_KEEPALIVE (0x3FFF019BU)
#define VI_ATTR_TCPIP_IS_HISLIP (0x3FFF0303U)
#define VI_ATTR_USB_SERIAL_NUM (0xBFFF01A0U)
#define VI_ATTR_USB_INTFC_NUM (0x3FFF01A1U)
#define VI_ATTR_USB_PROTOCOL (0x3FFF01A7U)
#define VI_ATTR_USB_MAX_INTR_SIZE (0x3FFF01AFU)

/* Attribute values and constants */
#define VI_TMO_IMMEDIATE (0)
#define VI_TMO_INFINITE (0xFFFFFFFFU)
#define VI_NO_LOCK (0)
#define VI_EXCLUSIVE_LOCK (1)
#define VI_SHARED_LOCK (2)
#define VI_LOAD_CONFIG (4)

#define VI_INTF_GPIB (1)
#define VI_INTF_VXI (2)
#define VI_INTF_GPIB_VXI (3)
#define VI_INTF_ASRL (4)
#define VI_INTF_PXI (5)
#define VI_INTF_TCPIP (6)
#define VI_INTF_USB (7)

#define VI_PROT_NORMAL (1)
#define VI_PROT_FDC (2)
#define VI_PROT_HS488 (3)
#define VI_PROT_4882_STRS (4)
#define VI_PROT_USBTMC_VENDOR (5)

#define VI_NO_SEC_ADDR (0xFFFF)

#define VI_FLUSH_ON_ACCESS (1)
#define VI_FLUSH_WHEN_FULL (2)
#define VI_FLUSH_DISABLE (3)

#define VI_READ_BUF (1)
#define VI_WRITE_BUF (2)
#define VI_READ_BUF_DISCARD (4)
#define VI_WRITE_BUF_DISCARD (8)
#define VI_IO_IN_BUF (16)
#define VI_IO_OUT_BUF (32)
#define VI_IO_IN_BUF_DISCARD (64)
#define VI_IO_OUT_BUF_DISCARD (128)

#define VI_GPIB_REN_DEASSERT (0)
#define VI_GPIB_REN_ASSERT (1)
#define VI_GPIB_REN_DEASSERT_GTL (2)
#define VI_GPIB_REN_ASSERT_ADDRESS (3)
#define VI_GPIB_REN_ASSERT_LLO (4)
#define VI_GPIB_REN_ASSERT_ADDRESS_LLO (5)
#define VI_GPIB_REN_ADDRESS_GTL (6)

/* Operations */
ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar _VI_FAR desc[]);
ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar _VI_FAR desc[]);
ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                              ViPUInt16 intfNum);
ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                ViPUInt16 intfNum, ViChar _VI_FAR rsrcClass[],
                                ViChar _VI_FAR expandedUnaliasedName[],
                                ViChar _VI_FAR aliasIfExists[]);
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                         ViPSession vi);
ViStatus _VI_FUNC viClose(ViObject vi);
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_FAR* attrValue);
ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar _VI_FAR desc[]);
ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viClear(ViSession vi);
ViStatus _VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode);

/* Formatted and buffered I/O */
ViStatus _VI_FUNCC viPrintf(ViSession vi, ViConstString writeFmt, ...);
ViStatus _VI_FUNC viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params);
ViStatus _VI_FUNCC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...);
ViStatus _VI_FUNC viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms);
ViStatus _VI_FUNCC viScanf(ViSession vi, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVScanf(ViSession vi, ViConstString readFmt, ViVAList params);
ViStatus _VI_FUNCC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList parms);
ViStatus _VI_FUNCC viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...);
ViStatus _VI_FUNC viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt,
                            ViVAList params);
ViStatus _VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size);
ViStatus _VI_FUNC viFlush(ViSession vi, ViUInt16 mask);
ViStatus _VI_FUNC viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
/* Status, triggers, locks and events */
#define VI_WARN_QUEUE_OVERFLOW (0x3FFF000C)
#define VI_WARN_CONFIG_NLOADED (0x3FFF0077)
#define VI_SUCCESS_NCHAIN (0x3FFF0098)
#define VI_SUCCESS_NESTED_SHARED (0x3FFF0099)
#define VI_SUCCESS_NESTED_EXCLUSIVE (0x3FFF009A)

#define VI_ATTR_EVENT_TYPE (0x3FFF4010U)
#define VI_ATTR_STATUS (0x3FFF4025U)

#define VI_EVENT_SERVICE_REQ (0x3FFF200BU)
#define VI_ALL_ENABLED_EVENTS (0x3FFF7FFFU)

#define VI_QUEUE (1)
#define VI_HNDLR (2)
#define VI_SUSPEND_HNDLR (4)
#define VI_ALL_MECH (0xFFFF)
#define VI_ANY_HNDLR (0)

#define VI_TRIG_PROT_DEFAULT (0)
#define VI_TRIG_PROT_ON (1)
#define VI_TRIG_PROT_OFF (2)
#define VI_TRIG_PROT_SYNC (5)

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol);
ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                         ViConstKeyId requestedKey, ViChar _VI_FAR accessKey[]);
ViStatus _VI_FUNC viUnlock(ViSession vi);
ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                ViEventFilter context);
ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                ViPEventType outEventType, ViPEvent outContext);
ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                   ViAddr userHandle);
ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                     ViAddr userHandle);

#ifdef __cplusplus
}
#endif

#endif
