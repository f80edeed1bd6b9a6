/*
 * Explains a failed open from what the system shows: the group that owns the device file, or the
 * process whose descriptor links in /proc lead to it. HolderOf walks the numbered directories of
 * /proc and asks HoldsOpen about each, stopping at the first match. Both answers are empty when
 * nothing can be said.
 */
#include "port/device_diagnosis.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace tavro {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle OpenDir(const std::string& path) { return DirHandle(opendir(path.c_str()), closedir); }

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

std::string LinkTarget(const std::string& link) {
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the returned length alone bounds the text; a failure
    // gives an empty string.
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

bool HoldsOpen(const std::string& pid, const std::string& device) {
    std::string fdDir = "/proc/" + pid + "/fd";
    DirHandle dir = OpenDir(fdDir);
    // Another user's descriptors are usually unreadable without privilege, and such a process
    // counts as not holding the device.
    if (!dir) return false;
    while (dirent* entry = readdir(dir.get()))
        if (IsNumber(entry->d_name) && LinkTarget(fdDir + "/" + entry->d_name) == device) return true;
    return false;
}

std::string CommandName(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

std::string AccessHint(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || info.st_gid == 0) return {};
    const group* owner = getgrgid(info.st_gid);
    if (!owner) return {};
    std::string name = owner->gr_name;
    return "add yourself to group '" + name + "': sudo usermod -aG " + name +
           " $USER (then log in again)";
}

std::string HolderOf(const std::string& path, pid_t self) {
    // The links in /proc carry the final path, so a symbolic link given as the device has to be
    // resolved before the comparison.
    std::string device = ResolvedPath(path);
    std::string own = std::to_string(self);
    DirHandle proc = OpenDir("/proc");
    if (!proc) return {};
    while (dirent* entry = readdir(proc.get())) {
        std::string pid = entry->d_name;
        if (!IsNumber(pid.c_str()) || pid == own || !HoldsOpen(pid, device)) continue;
        return path + " is in use by process " + pid + " (" + CommandName(pid) + ")";
    }
    return {};
}

}  // namespace tavro
