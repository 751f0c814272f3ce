/* LD_PRELOAD shim for the end-to-end tests: the window's first page load never returns, as
 * when the engine waits for a session bus that never answers. It says so on standard error
 * first, so that a test knows the main thread is stuck before it acts. */
#define _GNU_SOURCE
#include <string.h>
#include <unistd.h>

#define STUCK_LINE "keyvane-test: stuck in webkit_web_view_load_uri\n"

void webkit_web_view_load_uri(void* view, const char* uri) {
  (void)view;
  (void)uri;
  (void)!write(STDERR_FILENO, STUCK_LINE, strlen(STUCK_LINE));
  for (;;) pause();
}
