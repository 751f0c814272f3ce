/* LD_PRELOAD shim for the tests: the disk misbehaving under one program, steered by the
 * environment (read at each call, so a test may change it between steps):
 *
 *   KEYVANE_FAULT_OPEN_NAME, KEYVANE_FAULT_OPEN_MS
 *       every open of a file of that name (the last part of the path, e.g. store.json) waits
 *       that many milliseconds first, as on a slow or busy disk; with KEYVANE_FAULT_OPEN_WHILE
 *       set, only while the file it names exists, so a test can slow one step alone;
 *   KEYVANE_FAULT_FSYNC_MS
 *       every fsync waits that many milliseconds first; with KEYVANE_FAULT_FSYNC_WHILE set, only
 *       one that begins while the file it names exists;
 *   KEYVANE_FAULT_DIR_FSYNC_ERRNO
 *       fsync of a folder fails with that error number (5: EIO) after doing its work;
 *   KEYVANE_FAULT_FSYNC_RENAME="FROM TO"
 *       the first fsync of a regular file is followed by rename(FROM, TO) once: another
 *       program's save landing while the copy is flushed;
 *   KEYVANE_FAULT_MOVE_RENAME="FROM TO"
 *       the first renameat2 (the move of a guarded save) is preceded by rename(FROM, TO) once:
 *       another program's save landing after the last look, right before the move.
 *
 * KEYVANE_FAULT_PROGRAM, when set, limits all of it to the process of that short name, so a
 * window's web processes are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int applies(void) {
  const char* program = getenv("KEYVANE_FAULT_PROGRAM");
  return !program || strcmp(program, program_invocation_short_name) == 0;
}

static void sleep_ms(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static void slow_open(const char* path) {
  const char* name = getenv("KEYVANE_FAULT_OPEN_NAME");
  const char* ms = getenv("KEYVANE_FAULT_OPEN_MS");
  const char* flag = getenv("KEYVANE_FAULT_OPEN_WHILE");
  if (!name || !ms || !path || !applies()) return;
  if (flag && access(flag, F_OK) != 0) return;
  const char* last = strrchr(path, '/');
  if (strcmp(last ? last + 1 : path, name) == 0) sleep_ms(atol(ms));
}

#define OPEN_LIKE(NAME)                                                        \
  int NAME(const char* path, int flags, ...) {                                 \
    static int (*real)(const char*, int, ...);                                 \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #NAME); \
    mode_t mode = 0;                                                           \
    if (flags & (O_CREAT | O_TMPFILE)) {                                       \
      va_list args;                                                            \
      va_start(args, flags);                                                   \
      mode = va_arg(args, mode_t);                                             \
      va_end(args);                                                            \
    }                                                                          \
    slow_open(path);                                                           \
    return real(path, flags, mode);                                            \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(NAME)                                                           \
  int NAME(int dir, const char* path, int flags, ...) {                             \
    static int (*real)(int, const char*, int, ...);                                 \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #NAME); \
    mode_t mode = 0;                                                                \
    if (flags & (O_CREAT | O_TMPFILE)) {                                            \
      va_list args;                                                                 \
      va_start(args, flags);                                                        \
      mode = va_arg(args, mode_t);                                                  \
      va_end(args);                                                                 \
    }                                                                               \
    slow_open(path);                                                                \
    return real(dir, path, flags, mode);                                            \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

static void rename_once(const char* variable, atomic_int* done) {
  const char* move = getenv(variable);
  if (!move || !applies() || atomic_exchange(done, 1) != 0) return;
  char from[4096], to[4096];
  if (sscanf(move, "%4095s %4095s", from, to) == 2) rename(from, to);
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
              unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  static atomic_int renamed;
  if (!real)
    real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  rename_once("KEYVANE_FAULT_MOVE_RENAME", &renamed);
  return real(old_dir, old_path, new_dir, new_path, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  static atomic_int renamed;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const char* ms = getenv("KEYVANE_FAULT_FSYNC_MS");
  const char* flag = getenv("KEYVANE_FAULT_FSYNC_WHILE");
  if (ms && applies() && (!flag || access(flag, F_OK) == 0)) sleep_ms(atol(ms));
  const int result = real(fd);
  if (result != 0 || !applies()) return result;
  struct stat info;
  if (fstat(fd, &info) != 0) return result;
  const char* error = getenv("KEYVANE_FAULT_DIR_FSYNC_ERRNO");
  if (S_ISDIR(info.st_mode) && error) {
    errno = atoi(error);
    return -1;
  }
  if (S_ISREG(info.st_mode)) rename_once("KEYVANE_FAULT_FSYNC_RENAME", &renamed);
  return result;
}
