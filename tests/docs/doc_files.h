// Paths and small helpers shared by the docs tests: where the sources and
// the built programs are, running a command, reading a file.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace docs {

std::filesystem::path SourceDir();
// The built programs; TAVRO_BIN and HOSTSIM_BIN in the environment override them.
std::filesystem::path TavroBinary();
std::filesystem::path HostsimBinary();

struct CommandResult {
    std::string output;   // what the command wrote to the stream it was given
    int status = -1;      // exit status, -1 when it did not exit normally
};
// Runs a shell command and collects its standard output.
CommandResult RunCommand(const std::string& command);
// True when the shell finds the program.
bool HaveProgram(const std::string& name);
// Wraps a text in single quotes for the shell.
std::string ShellQuote(const std::string& text);

std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> SplitLines(const std::string& text);

// The files of a directory that end with `extension`, sorted by name.
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& dir,
                                                      const std::string& extension);

// A fresh directory under the system's temporary directory, removed with its contents
// when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

}  // namespace docs
