#pragma once
// For the win32 files only: between the seam's integer handles and the API's HANDLEs.
#include <windows.h>

#include <string>

#include "platform/sys_error.hpp"
#include "platform/unique_handle.hpp"

namespace keyvane {

// The system error text of the calling thread's last error.
inline std::string last_error_text() { return sys_error_text(static_cast<int>(::GetLastError())); }

inline HANDLE native(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline HANDLE native(const UniqueHandle& handle) { return native(handle.get()); }

// Both of the API's "no handle" values (null and INVALID_HANDLE_VALUE) become an empty owner.
inline UniqueHandle own(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return UniqueHandle();
  return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
}

}  // namespace keyvane
