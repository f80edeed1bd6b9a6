// Real links for the port tests: pseudo-terminals, loopback TCP listeners, and
// a way to see the message a run ends with.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/fatal_message.h"
#include "support/test_run.h"

// The converter's end of a pseudo-terminal; the program opens `path`.
struct PtyPeer {
    int master = -1;
    std::string path;
    PtyPeer();
    ~PtyPeer();
    void Write(const std::string& bytes) const;
    // Everything readable within `waitMs` of the last byte.
    std::string Read(int waitMs = 200) const;
    bool Readable(int waitMs) const;
    void Close();
};

// A loopback listener on a port the system chose.
struct TcpListener {
    int fd = -1;
    uint16_t port = 0;
    TcpListener();
    ~TcpListener();
    // The peer socket of the next connection (already queued by the connect).
    int Accept() const;
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Another process that holds `path` open and locked, as a second program using
// the same device would, until the holder goes out of scope.
struct DeviceHolder {
    pid_t pid = -1;
    explicit DeviceHolder(const std::string& path);
    ~DeviceHolder();
};

// A loopback port on which nobody listens.
std::string RefusingAddress();

std::string ReadSocket(int fd, int waitMs = 200);
void WriteSocketAll(int fd, const std::string& bytes);

std::string Bytes(const uint8_t* data, size_t count);

// The text of a CONNECTION box line (row 4 or 5), without trailing blanks.
std::string ConnectionRow(const Console& console, int row);

// A fresh run on a real link, on the real clock: the tests call the driver tables
// on its port, which fills the terminal's receive buffer.  The port closes what
// it holds when the run goes out of scope.
struct LinkRun : TestRun {
    LinkRun();
    // Every system reason noted so far, one a line.
    std::string SystemReasons() const;
    std::string HeldBytes() const;
};

// A fixture whose test bodies are written against a fresh run on a real link.
struct LinkFixture : ::testing::Test, LinkRun {};
