/* Waiting for a service request, written the way VISA programs are, built as C against the
 * installed headers: the instrument (a simulated counter over HiSLIP at the address given) is
 * told to request service when a reply is ready, the program waits for the request, reads the
 * status byte and then the reply. */
#include <stdio.h>
#include <string.h>
#include <visa.h>

static int check(ViSession vi, ViStatus status, const char* what) {
  char text[256];
  if (status >= VI_SUCCESS) return 1;
  viStatusDesc(vi, status, text);
  printf("%s failed: %s\n", what, text);
  return 0;
}

int main(int argc, char** argv) {
  ViSession defaultRM, instr;
  ViEventType type = 0;
  ViEvent event = VI_NULL;
  ViUInt16 stb = 0;
  ViChar resource[VI_FIND_BUFLEN];
  ViChar idn[128] = "";
  int ok;

  if (argc != 2) {
    printf("usage: visa_srq_probe ADDRESS\n");
    return 2;
  }
  snprintf(resource, sizeof resource, "TCPIP0::%s::hislip0::INSTR", argv[1]);
  if (!check(VI_NULL, viOpenDefaultRM(&defaultRM), "viOpenDefaultRM")) return 1;
  ok = check(defaultRM, viOpen(defaultRM, resource, VI_NULL, VI_NULL, &instr), "viOpen");
  if (ok) {
    viSetAttribute(instr, VI_ATTR_TMO_VALUE, 5000);
    ok = check(instr, viEnableEvent(instr, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL),
               "viEnableEvent") &&
         check(instr, viPrintf(instr, "*CLS;*SRE 16\n"), "viPrintf *SRE") &&
         check(instr, viPrintf(instr, "*IDN?\n"), "viPrintf *IDN?") &&
         check(instr, viWaitOnEvent(instr, VI_EVENT_SERVICE_REQ, 5000, &type, &event),
               "viWaitOnEvent") &&
         type == VI_EVENT_SERVICE_REQ;
    if (event != VI_NULL) viClose(event);
    /* The request came because a message is available (MAV) and service was requested (RQS). */
    ok = ok && check(instr, viReadSTB(instr, &stb), "viReadSTB") && (stb & 0x10) != 0;
    ok = ok && check(instr, viScanf(instr, "%t", idn), "viScanf") && strchr(idn, ',') != NULL;
    viDisableEvent(instr, VI_EVENT_SERVICE_REQ, VI_QUEUE);
    printf("service request: status byte 0x%02x, reply %s", stb, idn);
    viClose(instr);
  }
  viClose(defaultRM);
  return ok ? 0 : 1;
}
