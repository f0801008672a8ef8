/* Formatted I/O and a binary block read, written the way VISA programs are, built as C against
 * the installed headers. The instrument is a child process answering on a loopback socket:
 * "*IDN?" its identification, "MEAS?" a reading, "CURV?" a definite block of six bytes. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <visa.h>

#define ADDRESS "127.0.14.9"

static void serve(int listener) {
  int fd = accept(listener, NULL, NULL);
  char line[64];
  size_t used = 0;
  char c;
  alarm(20);
  while (fd >= 0 && read(fd, &c, 1) == 1) {
    if (c != '\n') {
      if (used < sizeof line - 1) line[used++] = c;
      continue;
    }
    line[used] = '\0';
    used = 0;
    if (strcmp(line, "*IDN?") == 0) {
      if (write(fd, "ACME,6284,PROBE,1.0\n", 20) != 20) break;
    } else if (strcmp(line, "MEAS?") == 0) {
      if (write(fd, "+1.234500E+03\n", 14) != 14) break;
    } else if (strcmp(line, "CURV?") == 0) {
      if (write(fd, "#16\x00\x01\n\x00\xff\x02\n", 10) != 10) break;
    }
  }
}

static int check(ViSession vi, ViStatus status, const char* what) {
  char text[256];
  if (status >= VI_SUCCESS) return 1;
  viStatusDesc(vi, status, text);
  printf("%s failed: %s\n", what, text);
  return 0;
}

int main(void) {
  struct sockaddr_in sa;
  socklen_t length = sizeof sa;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, ADDRESS, &sa.sin_addr);
  if (listener < 0 || bind(listener, (struct sockaddr*)&sa, sizeof sa) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr*)&sa, &length) != 0) {
    printf("skipped: cannot listen on " ADDRESS "\n");
    return 77;
  }
  pid_t child = fork();
  if (child == 0) {
    serve(listener);
    _exit(0);
  }
  close(listener);

  ViSession defaultRM, instr;
  ViChar resource[VI_FIND_BUFLEN];
  ViChar idn[64];
  ViReal64 reading = 0;
  ViByte block[16];
  ViUInt32 count = sizeof block;
  int ok = 1;

  if (!check(VI_NULL, viOpenDefaultRM(&defaultRM), "viOpenDefaultRM")) return 1;
  snprintf(resource, sizeof resource, "TCPIP0::%s::%u::SOCKET", ADDRESS, ntohs(sa.sin_port));
  ok = check(defaultRM, viOpen(defaultRM, resource, VI_NULL, VI_NULL, &instr), "viOpen");
  if (ok) {
    viSetAttribute(instr, VI_ATTR_TMO_VALUE, 5000);
    viSetAttribute(instr, VI_ATTR_TERMCHAR_EN, VI_TRUE);

    ok = check(instr, viQueryf(instr, "*IDN?\n", "%t", idn), "viQueryf *IDN?") &&
         strcmp(idn, "ACME,6284,PROBE,1.0\n") == 0;
    ok = ok && check(instr, viPrintf(instr, "MEAS?\n"), "viPrintf") &&
         check(instr, viScanf(instr, "%lf", &reading), "viScanf") && reading == 1234.5;
    ok = ok && check(instr, viQueryf(instr, "CURV?\n", "%#b", &count, block), "viQueryf CURV?") &&
         count == 6 && memcmp(block, "\x00\x01\n\x00\xff\x02", 6) == 0;
    printf("identification %s reading %g, block of %u bytes\n", idn, reading, (unsigned)count);
    viClose(instr);
  }
  viClose(defaultRM);
  waitpid(child, NULL, 0);
  return ok ? 0 : 1;
}
