// Helpers for the driver's unit tests.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "core/run_state.h"
#include "support/fatal_message.h"

using namespace tavro;


// A fresh directory of its own under the system's temporary directory.
std::filesystem::path MakeTempDir();
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Makes a directory the current one for its lifetime.
struct CurrentDirectory {
    explicit CurrentDirectory(const std::filesystem::path& path);
    ~CurrentDirectory();
    std::filesystem::path previous;
};
