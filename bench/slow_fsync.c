/* LD_PRELOAD shim for the benchmarks: fsync and fdatasync in the keyvane process sleep for
 * KEYVANE_BENCH_FSYNC_MS milliseconds before doing their work, as a slow or busy disk would.
 * Every other process (the web engine's own, the driver) is left alone, so only the
 * program's own saves are slowed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long delay_ms = -1;

static void wait_like_a_disk(void) {
  if (delay_ms < 0) {
    const char* ms = getenv("KEYVANE_BENCH_FSYNC_MS");
    delay_ms = ms && strcmp(program_invocation_short_name, "keyvane") == 0 ? atol(ms) : 0;
  }
  struct timespec left = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  wait_like_a_disk();
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  wait_like_a_disk();
  return real(fd);
}
