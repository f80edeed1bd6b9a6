/*
 * Gives the docs tests their link to the outside: paths fixed at build time, commands run through
 * the shell, and files read whole. Commands pass through RunCommand as one shell string, so
 * callers put paths and arguments through ShellQuote first. Unreadable files and a failed
 * temporary directory throw, whereas a failed command is reported only in its result.
 */
#include "docs/doc_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace docs {

std::filesystem::path SourceDir() { return TAVRO_SOURCE_DIR; }

namespace {

// A variable that is set but empty counts as unset, so the built path is used.
std::filesystem::path ProgramPath(const char* variable, const char* built) {
    const char* value = std::getenv(variable);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path(built);
}

}  // namespace

std::filesystem::path TavroBinary() { return ProgramPath("TAVRO_BIN", TAVRO_BIN_BUILT); }
std::filesystem::path HostsimBinary() { return ProgramPath("HOSTSIM_BIN", HOSTSIM_BIN_BUILT); }

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), got);
    // Reading to end of file first keeps the command from blocking on a full pipe; pclose then
    // waits for it.
    int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").status == 0;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "",
    // "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir,
                                                      const std::string& extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end());
    return files;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-docs-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace docs
