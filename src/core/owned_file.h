// A stdio stream with an owner: closed when the owner lets go of it, on every
// way out, exceptions included.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <memory>

namespace tavro {

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

using OwnedFile = std::unique_ptr<std::FILE, StreamCloser>;

// Closes the stream now and tells whether its last data reached the file: 0, or
// the errno of the failure.  For files whose last write must not fail unseen.
int CloseOwnedFile(OwnedFile& file);

// The mode a file made afresh gets, as open() would give it: 0666 less the umask.
// For files written under a temporary name and then put in place, whose mode is
// set by hand.
mode_t NewFileMode();

}  // namespace tavro
