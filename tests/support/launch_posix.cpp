#include "support/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

pid_t StartChild(const Launch& launch)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = launch.Argv;
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The environment too: the child of a test that runs children from several
    // threads may call nothing that takes a lock (a lock another thread held at the
    // fork stays taken in the child), so setenv, which allocates, is no choice there.
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string setting = *entry;
        bool replaced = false;
        for (const auto& [name, value] : launch.Env)
            replaced = replaced || setting.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            settings.push_back(setting);
    }
    for (const auto& [name, value] : launch.Env)
        settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    pid_t child = fork();
    if (child != 0)
        return child;
    int output = launch.Output;
    if (output < 0 && !launch.OutputFile.empty() &&
        (output = open(launch.OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) < 0)
        _exit(126);
    if (output >= 0 && dup2(output, STDOUT_FILENO) < 0)
        _exit(126);
    if (launch.ErrorOutput >= 0 && dup2(launch.ErrorOutput, STDERR_FILENO) < 0)
        _exit(126);
    if (launch.Input >= 0 && dup2(launch.Input, STDIN_FILENO) < 0)
        _exit(126);
    if (output > STDERR_FILENO)
        close(output);
    if (launch.ErrorOutput > STDERR_FILENO && launch.ErrorOutput != output)
        close(launch.ErrorOutput);
    if (launch.Input > STDERR_FILENO && launch.Input != output && launch.Input != launch.ErrorOutput)
        close(launch.Input);
    for (int fd : launch.Close)
        close(fd);
    if (chdir(launch.Dir.c_str()) != 0)
        _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

int WaitChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
