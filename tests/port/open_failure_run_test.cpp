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

#include <gtest/gtest.h>

#include "port/link_fixtures.h"

namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(OpenFailureRun, ABusyDeviceIsNamedWithItsHolder) {
    const char* tavro = std::getenv("TAVRO_BIN");
    if (!tavro) GTEST_SKIP() << "TAVRO_BIN is not set";
    PtyPeer peer;
    std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("busy-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.prm") << "TERMTYPE=VT100\n";
    std::ofstream(dir / "up.txt") << "data\n";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open(peer.path.c_str(), O_RDWR | O_NOCTTY);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    std::string command = "cd '" + dir.string() + "' && '" + tavro + "' t.prm PUT up.txt \"'USER.UP'\" /DEVICE=" +
                          peer.path + " /PAUSE=0 </dev/null >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    std::string err = FileText(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(err.find("Error opening communications port."), std::string::npos) << err;
    EXPECT_NE(err.find("in use by process " + std::to_string(holder)), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

}  // namespace
