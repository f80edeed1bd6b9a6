// Why a device could not be opened, told in words a user can act on.
#pragma once
#include <sys/types.h>

#include <string>

namespace tavro {

// For a device the user may not open: its group and how to join it.
std::string AccessHint(const std::string& path);
// For a device in use: which other process holds it open, from /proc; empty
// when /proc tells nothing.
std::string HolderOf(const std::string& path, pid_t self);

}  // namespace tavro
