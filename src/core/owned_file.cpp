/*
 * Closes a stream with its error kept, and derives a new file's mode from the umask.
 */
#include "core/owned_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace tavro {

int CloseOwnedFile(OwnedFile& file) {
    // Released first, so the owner's deleter cannot close the stream again.
    std::FILE* stream = file.release();
    if (!stream) return 0;
    return std::fclose(stream) == 0 ? 0 : errno;
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace tavro
