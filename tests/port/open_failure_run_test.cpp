// The program itself, started on a device another process holds: it ends with
// the designed message and tells on stderr who holds the device.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "port/link_fixtures.h"

using namespace tavro;

namespace {

// Reads the whole file at once. A file that was never created gives an empty string, so the
// searches below fail with a message instead of crashing.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(OpenFailureRun, ABusyDeviceIsNamedWithItsHolder) {
    const char* tavro = std::getenv("TAVRO_BIN");
    if (!tavro) GTEST_SKIP() << "TAVRO_BIN is not set";
    PtyPeer peer;
    // The process id keeps runs going on at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("busy-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.prm") << "TERMTYPE=VT100\n";
    std::ofstream(dir / "up.txt") << "data\n";

    // The holder has to live until the command has ended. Its pid is copied now because reset()
    // destroys the object before the checks need the number.
    auto holder = std::make_unique<DeviceHolder>(peer.path);
    pid_t holderPid = holder->pid;
    std::string command = "cd '" + dir.string() + "' && '" + tavro + "' t.prm PUT up.txt \"'USER.UP'\" /DEVICE=" +
                          peer.path + " /PAUSE=0 </dev/null >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    holder.reset();

    std::string err = FileText(dir / "err.txt");
    // system() returns a wait status, not an exit code: a death by signal has to fail here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(err.find("Error opening communications port."), std::string::npos) << err;
    EXPECT_NE(err.find("in use by process " + std::to_string(holderPid)), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

}  // namespace
