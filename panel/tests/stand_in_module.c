/* A stand-in for the client library: its self-registration entry points
   append "register" or "unregister" to the file named by
   $VP_STAND_IN_MODULE_LOG. Built with STAND_IN_WITHOUT_ENTRY_POINTS it has
   neither entry point. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef STAND_IN_WITHOUT_ENTRY_POINTS
static void Record(const char* call) {
  const char* path = getenv("VP_STAND_IN_MODULE_LOG");
  if (path == NULL) return;
  FILE* log = fopen(path, "a");
  if (log == NULL) return;
  fprintf(log, "%s\n", call);
  fclose(log);
}

uint32_t DllRegisterServer(void) {
  Record("register");
  return 0;
}

uint32_t DllUnregisterServer(void) {
  Record("unregister");
  return 0x80004005u; /* a failure the caller ignores */
}
#else
int StandInWithoutEntryPoints(void) { return 0; }
#endif
