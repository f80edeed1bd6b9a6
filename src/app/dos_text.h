// Reading the DOS text files the program is given (parameter file, batch file):
// a CR before an LF is dropped, a Ctrl-Z ends the file, and a line holds at most
// 80 characters; the characters after the 80th start the next line.
#pragma once
#include <cstdio>
#include <string>

constexpr size_t kLineRoom = 80;

struct DosTextFile {
    std::FILE* stream = nullptr;
    int rawAhead = -1;          // a byte read after a lone CR, -1 when none
    bool ended = false;         // end of file or Ctrl-Z seen
    bool afterFullLine = false; // the last line was cut at 80 characters

    DosTextFile() = default;
    DosTextFile(const DosTextFile&) = delete;
    DosTextFile& operator=(const DosTextFile&) = delete;
    ~DosTextFile();   // closes the stream, also when a FatalError unwinds past it
};

// False when the file can't be opened for reading (a directory counts as such);
// errno then tells why.
bool OpenDosText(DosTextFile& file, const std::string& path);
// The next line without its line end; false at the end of the file with nothing read.
bool ReadDosLine(DosTextFile& file, std::string& line);
void CloseDosText(DosTextFile& file);
