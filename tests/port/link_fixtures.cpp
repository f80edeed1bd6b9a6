/*
 * Builds the far end of a link for the port tests: a pseudo-terminal master, a loopback TCP
 * listener, and a child process that keeps a device locked. Each is taken in a constructor and
 * released in the destructor, so a test can run the driver on one side and handle raw bytes on the
 * other. The readers collect until the link falls quiet or ends, not up to a byte count.
 */
#include "port/link_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "console/console.h"
#include "core/tick_clock.h"

using namespace tavro;

PtyPeer::PtyPeer() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pty");
    path = ptsname(master);
    // Non-blocking mode lets Write see a full terminal buffer as EAGAIN, sleep 5 ms and go on from
    // `done`, instead of hanging inside write.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() { Close(); }

void PtyPeer::Close() {
    if (master >= 0) close(master);
    master = -1;
}

void PtyPeer::Write(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (errno == EAGAIN) poll(nullptr, 0, 5);
        else throw std::runtime_error("pty write");
    }
}

bool PtyPeer::Readable(int waitMs) const {
    pollfd ready{master, POLLIN, 0};
    return poll(&ready, 1, waitMs) == 1 && (ready.revents & POLLIN);
}

std::string PtyPeer::Read(int waitMs) const {
    std::string got;
    char chunk[4096];
    while (Readable(waitMs)) {
        ssize_t n = read(master, chunk, sizeof chunk);
        // A read that fails, as when the device side has been closed, ends the loop and still
        // returns the bytes gathered before it.
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

TcpListener::TcpListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves port 0, which asks the system for a free one at bind; getsockname
    // then writes the real number back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no listener");
    port = ntohs(address.sin_port);
}

TcpListener::~TcpListener() { close(fd); }

int TcpListener::Accept() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

DeviceHolder::DeviceHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    (void)!read(ready[0], &byte, 1);   // the device is held from here on
    close(ready[0]);
    close(ready[1]);
}

DeviceHolder::~DeviceHolder() {
    // The death of the process closes its descriptor and so drops the lock; waitpid returns only
    // after that, so the device is free when the destructor ends.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string RefusingAddress() {
    TcpListener closed;
    return closed.Address();   // the listener closes here, so the port refuses
}

std::string ReadSocket(int fd, int waitMs) {
    std::string got;
    char chunk[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, waitMs) != 1) break;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

void WriteSocketAll(int fd, const std::string& bytes) {
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("socket write");
}

std::string Bytes(const uint8_t* data, size_t count) { return std::string(reinterpret_cast<const char*>(data), count); }

LinkRun::LinkRun() { UseRealClock(); }

std::string LinkRun::SystemReasons() const {
    std::string all;
    for (const std::string& reason : runState.systemReasons) all += reason + "\n";
    return all;
}

std::string LinkRun::HeldBytes() const { return Bytes(receiveBuffer.bytes, receiveBuffer.held); }

std::string ConnectionRow(const Console& console, int row) {
    std::string text;
    // The box text spans columns 44 to 72. On a blank row find_last_not_of returns npos, and npos
    // + 1 wraps to 0, giving an empty string.
    for (int column = 44; column < 44 + 29; ++column) text += static_cast<char>(console.cells[row][column].ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
