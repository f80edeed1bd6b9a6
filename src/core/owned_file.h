// A stdio stream with an owner: closed when the owner lets go of it, on every
// way out, exceptions included.
#pragma once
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

}  // namespace tavro
