#pragma once

// The tool as a running process beside the test (for what RunIn cannot do:
// read its output while it runs, signal it, kill the simulator under it), and
// a pseudo-terminal to give it as standard error.
#include "ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Orvane::ToolTest {

// The tool as a child process: standard output on a pipe, standard error in
// a file (or a terminal: the slave path of a Terminal), nothing on standard
// input; `env` holds "NAME=value" entries added to the test's environment.
// Killed if a test leaves it running.
class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& args, const std::filesystem::path& errFile,
                const std::vector<std::string>& env = {}) {
        std::vector<std::string> words{Scrivel};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // Built before the fork: the child only calls what is safe there.
        std::vector<std::string> variables = env;
        for (char** e = environ; *e != nullptr; ++e)
            variables.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string err = errFile.string();
        Pid = ::fork();
        if (Pid == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(errFd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        Out = out[0];
    }
    ~ToolProcess() {
        if (Pid > 0 && !Reaped) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        if (Out >= 0)
            ::close(Out);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Standard output up to the first newline; empty on time-out or end.
    std::string ReadLine(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{Out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char c;
            if (::read(Out, &c, 1) != 1)
                return "";
            if (c == '\n')
                return line;
            line += c;
        }
    }
    // The rest of standard output, once the process closed it.
    std::string ReadRest() {
        std::string rest;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(Out, buffer, sizeof buffer)) > 0)
            rest.append(buffer, static_cast<std::size_t>(n));
        return rest;
    }
    void Signal(int signal) { ::kill(Pid, signal); }
    // The exit status, -1 when the process did not end in time (or died of
    // a signal).
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t Pid = -1;
    int Out = -1;
    bool Reaped = false;
};

// A pseudo-terminal for the tool's standard error. The test keeps the slave
// open too, so what the tool wrote stays readable after it ended.
class Terminal {
public:
    Terminal() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
            return;
        Path = ::ptsname(Master);
        Slave = ::open(Path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        if (Slave >= 0)
            ::close(Slave);
        if (Master >= 0)
            ::close(Master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Ok() const { return Slave >= 0; }
    const std::string& SlavePath() const { return Path; }
    // What was written since the last call.
    std::string ReadAll() {
        std::string text;
        char buffer[4096];
        pollfd p{Master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int Master = -1;
    int Slave = -1;
    std::string Path;
};

} // namespace Orvane::ToolTest
