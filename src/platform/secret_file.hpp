#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace keyvane {

// A file that only this user can read (mode 0600) in a fresh folder that only this user can
// enter (mode 0700), under $XDG_RUNTIME_DIR when that is an absolute path, else the system
// temporary folder. (Joins on POSIX hand the key over through a pipe and make none.) On Windows
// both sit under the user's temporary folder with an access list naming the user alone. File and
// folder are removed when the object goes away.
class SecretFile {
 public:
  // Whether the program's way out removes the file (`remove_all`), or leaves it to its owner:
  // the key of a join left running, which its tool may not have read yet. Such a file still
  // goes when its owner lets go, and otherwise at the next start (`remove_leftovers`).
  enum class Lifetime { program, outlives_program };

  // The error is the system error text of the step that failed; nothing is left behind.
  static std::expected<SecretFile, std::string> create(std::string_view contents,
                                                       Lifetime lifetime = Lifetime::program);

  SecretFile(SecretFile&& other) noexcept;
  SecretFile& operator=(SecretFile&& other) noexcept;
  SecretFile(const SecretFile&) = delete;
  SecretFile& operator=(const SecretFile&) = delete;
  ~SecretFile();

  const std::string& path() const { return path_; }

  // For the program's way out: removes every secret file of this process that is still there,
  // but those that outlive the program, and makes every later create fail with "the program is
  // closing".
  static void remove_all();

  // For the program's start: removes the key files that an earlier run of it, killed before it
  // could, left behind; those of other running instances stay. Best effort.
  static void remove_leftovers();

 private:
  SecretFile(std::string folder, std::string path);
  void remove();
  std::string folder_;
  std::string path_;
};

}  // namespace keyvane
