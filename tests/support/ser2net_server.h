// ser2net, the terminal server sites run, started in the foreground for a test:
// one connection per accepter, each on a free loopback port, in front of the
// device it names.  Stopped by its process id when the server goes out of scope.
// Needs no part of the program, so that the end-to-end tests can use it too.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Ser2netConnection {
    std::string accepter;   // "tcp(nodelay)", "telnet,tcp(nodelay)", "telnet(rfc2217),tcp(nodelay)"
    std::string device;     // the connector's serial device
};

struct Ser2netServer {
    // The path of the ser2net program, or "" when it is not installed.
    static std::string Program();

    explicit Ser2netServer(const std::vector<Ser2netConnection>& connections);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    // Whether it started and listens on every port; why not, when it did not.
    bool Ready() const { return error.empty(); }
    std::string error;
    // Circuit i as DEVICE= names it: "telnet:127.0.0.1:<port>" for a telnet
    // accepter, else "127.0.0.1:<port>".
    std::string Circuit(size_t i) const;
    uint16_t PortOf(size_t i) const { return ports[i]; }
    // Kills the server at once, as a crash or a power cut would.
    void Kill();

private:
    std::vector<Ser2netConnection> connections;
    std::vector<uint16_t> ports;
    std::string directory;
    pid_t pid = -1;
};
