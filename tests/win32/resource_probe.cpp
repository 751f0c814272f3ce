// A GUI-subsystem program that carries the program's resources and reports what Windows made
// of its manifest when it started, one "name=value" line each, into the file named by its one
// argument: the active code page, the DPI awareness, and the file a plain LoadLibrary of
// comctl32.dll gets (the side-by-side Common Controls 6 when the dependency took effect).
#include <windows.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "acp=" << ::GetACP() << "\n";
  out << "dpi_awareness=" << ::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext())
      << "\n";
  // The code page is UTF-8 now, so the A function's path is UTF-8 too.
  char path[MAX_PATH * 3] = {};
  if (const HMODULE comctl = ::LoadLibraryW(L"comctl32.dll")) {
    ::GetModuleFileNameA(comctl, path, sizeof path);
  }
  out << "comctl32=" << path << "\n";
  return out ? 0 : 1;
}
