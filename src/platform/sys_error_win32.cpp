#include <windows.h>

#include <string>

#include "platform/sys_error.hpp"

namespace keyvane {

std::string sys_error_text(int code) {
  wchar_t* wide = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string message;
  if (length > 0 && wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
    message.resize(bytes > 0 ? bytes : 0);
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), message.data(), bytes,
                        nullptr, nullptr);
  }
  if (wide) LocalFree(wide);
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' ||
                              message.back() == '\r' || message.back() == '\t')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace keyvane
