// What the fuzz targets share: a scratch folder of their own for files the
// code under test reads or writes, removed when the program ends.
#pragma once

#include <filesystem>
#include <string>

namespace fuzz_support {

// A new empty folder under the system's temporary folder, made once per
// program (and per name) and removed at exit.
const std::filesystem::path& scratch_folder(const std::string& name);

}  // namespace fuzz_support
