/*
 * Starts the simulator binary as a child process, opens the pseudo-terminal it announces and plays
 * the user: it types a command, waits for the opening screen, cancels and checks the exit code.
 * Output from the line goes through a terminal reader, so the checks are made on screen contents
 * and not on raw bytes. A separate test runs the Telnet filter directly on byte strings, without a
 * process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim_link.h"
#include "terminal_reader.h"

namespace hostsim {
namespace {

// Reads from fd into the reader until done() or the bounded wait runs out.
template <typename Done>
bool ReadUntil(int fd, readertest::Reader& reader, Done done) {
    // Waits about ten seconds in all on a silent line, as each empty poll takes 100 ms. Data that
    // arrives also uses up a turn.
    for (int waits = 0; waits < 100 && !done(); ++waits) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        readertest::Feed(reader, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return done();
}

TEST(SimProcess, TypedCommandOverAPseudoTerminalGivesTheOpeningScreen) {
    // The environment can name another binary to test; a variable that is set but empty counts as
    // not set.
    const char* bin = std::getenv("HOSTSIM_BIN");
    if (!bin || !*bin) bin = HOSTSIM_BIN_BUILT;
    char dir[] = "/tmp/hostsim-proc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(bin, bin, "--link", "pty", "--host-dir", dir, "--idle", "10", "--seed", "9", nullptr);
        // Reached only when execl fails; _exit keeps the child from running the test program's
        // exit handlers.
        _exit(127);
    }
    // Without this close the parent would hold the pipe open itself, and the read loop below would
    // never see the end if the child died early.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(line.rfind("DEVICE=/dev/", 0), 0u) << line;

    const int fd = open(line.substr(7).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    // Raw mode switches off echo and newline translation but also output flow control, so XON/XOFF
    // is turned on again afterwards.
    tio.c_iflag |= IXON | IXOFF;
    tcsetattr(fd, TCSANOW, &tio);

    const std::string command = "IND$FILE PTP TEST DATA A\r";
    ASSERT_EQ(write(fd, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    readertest::Reader reader;
    readertest::ResetReader(reader, TermType::Vt100);
    EXPECT_TRUE(ReadUntil(fd, reader, [&] {
        // The cursor position is checked too, because row 0 can be complete while the rest of the
        // screen is still arriving.
        return readertest::Row(reader, 0).rfind("Caaa", 0) == 0 && reader.column == 75 && reader.row == 23;
    })) << readertest::Row(reader, 0);

    ASSERT_EQ(write(fd, "\x1b" "2", 2), 2);  // CANCEL
    EXPECT_TRUE(ReadUntil(fd, reader, [&] { return readertest::Row(reader, 0).find("CANCELED") != std::string::npos; }))
        << readertest::Row(reader, 0);
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the transfer reached its closing screen";
    close(out[0]);
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(SimTelnet, CommandsAreRemovedAndRefusalsNoted) {
    TelnetState state;
    state.offers = {TelnetOffer{251, 1, 0}, TelnetOffer{253, 24, 0}};
    // In order: DONT 1, a doubled 0xFF that stands for one data byte, a subnegotiation for option
    // 24, and WONT 24. The literals are split because a letter such as B would otherwise be read
    // as part of the hex escape.
    const std::string raw = "A\xff\xfe\x01" "B\xff\xff" "C\xff\xfa\x18\x01\xff\xf0" "D\xff\xfc\x18";
    EXPECT_EQ(TelnetFilter(state, raw), "AB\xff" "CD");
    // DONT 1 refuses the WILL 1 offered above, and WONT 24 refuses the DO 24; a refusal is noted
    // as 1.
    EXPECT_EQ(state.offers[0].answer, 1);
    EXPECT_EQ(state.offers[1].answer, 1);
    TelnetFilter(state, "\xff\xfd\x01");
    EXPECT_EQ(state.offers[0].answer, -1) << "DO ECHO accepts an offer the client must refuse";
}

}  // namespace
}  // namespace hostsim
