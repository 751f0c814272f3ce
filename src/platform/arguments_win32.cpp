/*
 * Splits the process's wide command line into arguments and converts each to UTF-8; if the split
 * fails, argv is handed back with its bytes unchanged.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/arguments.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace keyvane
