/* A VISA program built against the installed library through pkg-config. */
#include <stdio.h>
#include <string.h>
#include <visa.h>

int main(void) {
  ViSession rm = VI_NULL;
  ViStatus status = viOpenDefaultRM(&rm);
  if (status < VI_SUCCESS) {
    printf("viOpenDefaultRM failed: %ld\n", (long)status);
    return 1;
  }
  ViChar text[256] = "";
  status = viStatusDesc(rm, VI_ERROR_RSRC_NFOUND, text);
  printf("%s\n", text);
  viClose(rm);
  return status == VI_SUCCESS && strncmp(text, "VI_ERROR_RSRC_NFOUND", 20) == 0 ? 0 : 1;
}
