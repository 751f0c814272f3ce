#pragma once
// For secret_file.cpp and the platform files alone: the system's half of a SecretFile.
#include <expected>
#include <string>
#include <string_view>

namespace keyvane::secret_folder {

// Makes a fresh folder that only this user may enter and returns its path. The error is the
// system error text.
std::expected<std::string, std::string> make();

// The key file's path inside `folder`.
std::string file_in(const std::string& folder);

// Creates the file at `path`, which only this user may read, and writes `contents` to it.
// `created` says whether the file exists, also after a failure.
std::expected<void, std::string> write(const std::string& path, std::string_view contents,
                                       bool& created);

// Removes the file at `file`, when not empty, and the folder.
void remove(const std::string& folder, const std::string& file);

// Removes the folders, with their key files, that a process of this program made and did not
// live to remove (killed mid-join); the folders of running ones stay.
void remove_leftovers();

}  // namespace keyvane::secret_folder
