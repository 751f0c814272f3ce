#pragma once
#include <string>
#include <vector>

namespace keyvane {

// The program's command-line arguments as UTF-8, its own name first. On Windows `argv` is in
// the ANSI code page, which cannot hold every character, so the wide command line is read
// instead.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace keyvane
