/*
 * Runs a command as a child and gathers its two output streams in one poll loop, so a child that
 * fills one stream while the other stays silent cannot block. The loop ends once both streams have
 * ended, and only then is the child waited for. RunTalvornOn puts the built program's path first
 * and goes the same way.
 */
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "support/console.h"
#include "support/launch.h"

namespace {

// Reads what arrives on fd; false once the other side is gone. A pseudo-terminal's
// master reports EIO when the last holder of the slave has closed it.
bool Drain(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // An interrupted or not yet ready read keeps the stream open; end of file (n is 0) and other
    // errors, EIO included, end it.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ConsoleResult RunCommand(const fs::path& dir, const std::vector<std::string>& argv, ErrorTo errorTo,
                         const std::vector<std::pair<std::string, std::string>>& env)
{
    ConsoleResult result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    int errRead = -1;
    int errWrite = -1;
    if (errorTo == ErrorTo::Terminal) {
        struct termios raw;
        cfmakeraw(&raw);
        if (openpty(&errRead, &errWrite, nullptr, &raw, nullptr) != 0)
            return result;
    } else {
        int err[2];
        if (pipe(err) != 0)
            return result;
        errRead = err[0];
        errWrite = err[1];
    }

    Launch launch;
    launch.Argv = argv;
    launch.Dir = dir.string();
    launch.Output = out[1];
    launch.ErrorOutput = errWrite;
    launch.Close = {out[0], errRead};
    launch.Env = env;
    pid_t child = StartChild(launch);
    // While this process holds a write end, the stream never reports its end and the loop below
    // would hang.
    close(out[1]);
    close(errWrite);

    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        // poll skips a negative descriptor and clears its revents, so a finished stream does not
        // wake the loop again.
        for (int i = 0; i < 2; ++i)
            fds[i].fd = open[i] ? (i == 0 ? out[0] : errRead) : -1;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (open[0] && fds[0].revents != 0)
            open[0] = Drain(out[0], result.Output);
        if (open[1] && fds[1].revents != 0)
            open[1] = Drain(errRead, result.ErrorOutput);
    }
    close(out[0]);
    close(errRead);
    // Without a child, ExitCode stays -1.
    if (child > 0)
        result.ExitCode = ExitCodeOf(WaitChild(child));
    return result;
}

ConsoleResult RunTalvornOn(const fs::path& dir, const std::vector<std::string>& params, ErrorTo errorTo)
{
    std::vector<std::string> argv{TALVORN_PATH};
    argv.insert(argv.end(), params.begin(), params.end());
    return RunCommand(dir, argv, errorTo);
}
