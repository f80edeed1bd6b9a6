/*
 * Gives tests a directory of their own, files holding exactly the given bytes, and a change of
 * working directory that its destructor takes back.
 */
#include "app_test_support.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

std::filesystem::path MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-app-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern is the new path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

CurrentDirectory::CurrentDirectory(const std::filesystem::path& path)
    : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory() { std::filesystem::current_path(previous); }
