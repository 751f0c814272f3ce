// What a key file's owner does alike on every system: the registry of live files that the way
// out empties, moving, and removal on drop. Making and removing folders is the platform's.
#include "platform/secret_file.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "platform/secret_folder.hpp"

namespace keyvane {

namespace {

// Every folder a SecretFile of this process owns, so that the way out can remove them while
// their owners are still busy, with whether it is to outlive the program.
struct Owned {
  std::mutex mutex;
  std::map<std::string, SecretFile::Lifetime> folders;
  bool closing = false;
};

Owned& owned() {
  static auto* set = new Owned;  // never destroyed: owners may still let go during exit
  return *set;
}

}  // namespace

SecretFile::SecretFile(std::string folder, std::string path)
    : folder_(std::move(folder)), path_(std::move(path)) {}

SecretFile::SecretFile(SecretFile&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), path_(std::exchange(other.path_, {})) {}

SecretFile& SecretFile::operator=(SecretFile&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::exchange(other.folder_, {});
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SecretFile::~SecretFile() { remove(); }

void SecretFile::remove() {
  if (folder_.empty()) return;
  Owned& set = owned();
  std::lock_guard lock(set.mutex);
  // Gone already when the way out came first.
  if (set.folders.erase(folder_) != 0) secret_folder::remove(folder_, path_);
  path_.clear();
  folder_.clear();
}

void SecretFile::remove_all() {
  Owned& set = owned();
  std::lock_guard lock(set.mutex);
  set.closing = true;
  // A kept folder's lock stays held until the process ends, so the next start's sweep knows
  // it from a live one only then.
  std::erase_if(set.folders, [](const auto& owned_folder) {
    const auto& [folder, lifetime] = owned_folder;
    if (lifetime == Lifetime::outlives_program) return false;
    secret_folder::remove(folder, secret_folder::file_in(folder));
    return true;
  });
}

void SecretFile::remove_leftovers() { secret_folder::remove_leftovers(); }

std::expected<SecretFile, std::string> SecretFile::create(std::string_view contents,
                                                          Lifetime lifetime) {
  std::string folder;
  {
    Owned& set = owned();
    std::lock_guard lock(set.mutex);
    if (set.closing) return std::unexpected(std::string("the program is closing"));
    auto made = secret_folder::make();
    if (!made) return std::unexpected(made.error());
    folder = *made;
    set.folders.emplace(folder, lifetime);
  }
  // From here on the object owns the folder, so every early return removes it.
  SecretFile file(folder, secret_folder::file_in(folder));
  bool created = false;
  if (auto written = secret_folder::write(file.path_, contents, created); !written) {
    if (!created) file.path_.clear();  // not ours: never created
    return std::unexpected(written.error());
  }
  return file;
}

}  // namespace keyvane
