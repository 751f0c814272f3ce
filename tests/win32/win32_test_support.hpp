#pragma once
// Test helpers for the Windows build: a private temporary folder, environment variables put
// back on scope exit, and whether the tests run under Wine.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/wide_win32.hpp"

namespace keyvane::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = base / ("keyvane-test-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no fresh temporary folder");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as the program's own functions take it: UTF-8 with backslashes.
  std::string text() const { return narrow(path_.native()); }

 private:
  std::filesystem::path path_;
};

// Sets or clears variables of this process's environment block, the one children inherit and
// GetEnvironmentVariableW reads, and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      ::SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr);
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(widen(name));
    ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
  }
  void unset(const std::string& name) {
    remember(widen(name));
    ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
  }

 private:
  void remember(const std::wstring& name) {
    if (saved_.contains(name)) return;
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    const bool unset = length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    saved_[name] = unset ? std::nullopt : std::optional<std::wstring>(std::wstring(buffer, length));
  }
  std::map<std::wstring, std::optional<std::wstring>> saved_;
};

inline bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace keyvane::testing
