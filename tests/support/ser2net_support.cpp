/*
 * Runs a real ser2net process for a test, from a configuration written into a fresh temporary
 * directory. The constructor picks a port for each connection, spawns the server and polls the
 * kernel's socket table until all the ports listen; a failure is left as text in error instead of
 * being thrown. The destructor ends the process and then deletes the directory. A positive pid
 * means a child not yet reaped, and both Kill and the destructor depend on that.
 */
#include "support/ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The socket
// is closed so that ser2net can bind the port itself; nothing reserves it in between.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Whether the kernel lists a listener on the loopback port (no connection is made,
// which would open the server's device).
bool Listening(uint16_t port) {
    char wanted[32];
    // The table prints the address as a little-endian hex word and the port in hex, so port 38000
    // is looked for as 0100007F:9470. State 0A is a listening socket.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

}  // namespace

std::string Ser2netServer::Program() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // An ordinary user's PATH may lack the system directories, so they are searched last.
    path += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::istringstream directories(path);
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string candidate = directory + "/ser2net";
        if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

Ser2netServer::Ser2netServer(const std::vector<Ser2netConnection>& wanted) : connections(wanted) {
    std::string program = Program();
    if (program.empty()) {
        error = "ser2net is not installed (Debian package ser2net)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-ser2net-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "mkdtemp";
        return;
    }
    // Set only once the directory exists, since the destructor removes whatever is named here.
    directory = pattern;
    std::ofstream yaml(directory + "/ser2net.yaml");
    for (size_t i = 0; i < connections.size(); ++i) {
        ports.push_back(FreeLoopbackPort());
        yaml << "connection: &circuit" << i << "\n"
             << "  accepter: " << connections[i].accepter << ",127.0.0.1," << ports[i] << "\n"
             << "  connector: serialdev," << connections[i].device << ",38400n81,local\n"
             << "  options:\n    kickolduser: false\n    mdns: false\n";
    }
    yaml.close();
    std::string config = directory + "/ser2net.yaml", pidFile = directory + "/ser2net.pid",
                log = directory + "/ser2net.log";
    // -n keeps ser2net from detaching, so the spawned pid stays that of the server to be
    // signalled.
    std::vector<std::string> args = {program, "-n", "-u", "-P", pidFile, "-c", config};
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error joins the log, so this must follow the opening of descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        pid = -1;
        error = "cannot start " + program;
        return;
    }
    for (int waitedMs = 0; waitedMs < 5000; waitedMs += 20) {
        bool all = true;
        for (uint16_t port : ports) all = all && Listening(port);
        if (all) return;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // The child has been reaped, so its pid must not be signalled later.
            pid = -1;
            break;
        }
        poll(nullptr, 0, 20);
    }
    // Reached on an early exit and after about 5 seconds of polling; in the second case the child
    // still runs until the destructor stops it.
    std::ifstream said(log);
    std::ostringstream text;
    text << said.rdbuf();
    error = "ser2net did not listen on its ports: " + text.str();
}

std::string Ser2netServer::Circuit(size_t i) const {
    bool telnet = connections[i].accepter.rfind("telnet", 0) == 0;
    return std::string(telnet ? "telnet:" : "") + "127.0.0.1:" + std::to_string(ports[i]);
}

void Ser2netServer::Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

Ser2netServer::~Ser2netServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Allows about 2 seconds for a normal exit; Kill then does nothing if the child was
        // reaped.
        for (int waitedMs = 0; waitedMs < 2000 && pid > 0; waitedMs += 10) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
            else poll(nullptr, 0, 10);
        }
        Kill();
    }
    if (!directory.empty()) std::filesystem::remove_all(directory);
}
