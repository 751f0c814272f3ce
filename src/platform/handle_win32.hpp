#pragma once
// For the win32 files only: between the seam's integer handles and the API's HANDLEs.
#include <windows.h>

#include "platform/unique_handle.hpp"

namespace keyvane {

inline HANDLE native(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline HANDLE native(const UniqueHandle& handle) { return native(handle.get()); }

// Both of the API's "no handle" values (null and INVALID_HANDLE_VALUE) become an empty owner.
inline UniqueHandle own(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return UniqueHandle();
  return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
}

}  // namespace keyvane
