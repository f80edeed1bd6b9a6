#include "core/owned_file.h"

#include <cerrno>

namespace tavro {

int CloseOwnedFile(OwnedFile& file) {
    std::FILE* stream = file.release();
    if (!stream) return 0;
    return std::fclose(stream) == 0 ? 0 : errno;
}

}  // namespace tavro
