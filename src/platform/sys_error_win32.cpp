/*
 * Turns a Windows error code into one line of narrow text, with a fallback when the system has no
 * message for it.
 */
#include <windows.h>

#include <string>

#include "platform/sys_error.hpp"
#include "platform/wide_win32.hpp"

namespace keyvane {

std::string sys_error_text(int code) {
  wchar_t* wide = nullptr;
  // Language 0: the user's language as the system chooses it, with its fallbacks.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::wstring_view text = length > 0 && wide ? std::wstring_view(wide, length) : L"";
  // System messages usually end in "\r\n", which would split the line before the suffix.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\n' || text.back() == L'\r' ||
                           text.back() == L'\t')) {
    text.remove_suffix(1);
  }
  std::string message = text.empty() ? "Unknown error" : narrow(text);
  // `text` points into this buffer, so it is freed only after narrow has run.
  if (wide) ::LocalFree(wide);
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace keyvane
