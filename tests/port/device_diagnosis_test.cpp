// What a user is told about a device that cannot be opened.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "port/device_diagnosis.h"

using namespace tavro;

namespace {

TEST(DeviceDiagnosis, AccessHintNamesTheDevicesGroup) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("hint-" + std::to_string(getpid()));
    std::ofstream(file) << "";
    // Any group other than root will do: the hint is about the file's group.
    const group* other = nullptr;
    setgrent();
    // Stops at the first group whose id is not 0, or with null at the end of the list.
    while ((other = getgrent()) && other->gr_gid == 0) {
    }
    endgrent();
    if (!other) GTEST_SKIP() << "no group but root";
    // Copied, because a later group lookup may reuse the storage behind gr_name.
    std::string name = other->gr_name;
    // An owner of -1 keeps the owner; the group change needs root or an owner who belongs to that
    // group.
    ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(-1), other->gr_gid), 0);
    EXPECT_EQ(AccessHint(file.string()),
              "add yourself to group '" + name + "': sudo usermod -aG " + name + " $USER (then log in again)");
    std::filesystem::remove(file);
    EXPECT_EQ(AccessHint(file.string()), "") << "nothing to say about a missing file";
}

TEST(DeviceDiagnosis, HolderIsTheOtherProcessThatHasTheDeviceOpen) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("held-" + std::to_string(getpid()));
    std::ofstream(file) << "";
    EXPECT_EQ(HolderOf(file.string(), getpid()), "") << "nobody else holds it";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // The descriptor is left open on purpose, and the byte is written only after the open, so
        // the file is already held when the parent's read returns. The pause then keeps it held
        // until the kill.
        open(file.c_str(), O_RDONLY);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::string told = HolderOf(file.string(), getpid());
    EXPECT_NE(told.find("in use by process " + std::to_string(holder)), std::string::npos) << told;
    kill(holder, SIGKILL);
    // Reaps the killed child, so that no zombie remains.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    std::filesystem::remove(file);
}

}  // namespace
