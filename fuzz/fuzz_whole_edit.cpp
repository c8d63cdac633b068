// Whole runs of the program on random file contents with random function codes
// and arguments, each in a fresh directory, checked against what a run may leave:
// an exit code of 0 (for F the count 0 to 2), nothing on the standard output, the
// target either the same file untouched or the new contents with the previous
// file as the new numbered backup, an older backup untouched, and no hold or
// temporary file. The program runs as a child process, so libFuzzer sees only this
// harness's coverage: it works here as a structured random tester.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/launch.h"

namespace {

const char* const Codes[] = {"A", "AP", "a", "C", "CC", "c", "D", "DP", "dp", "R", "RP", "r", "F", "f"};

struct Entry {
    std::string Bytes;
    ino_t Inode = 0;
    long long Modified = 0;
};

// In TMPDIR, which fuzz/run.sh points into the build tree and removes.
std::string MakeDir(const char* pattern)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + pattern;
    if (mkdtemp(name.data()) == nullptr)
        std::abort();
    return name + "/";
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::map<std::string, Entry> Snapshot(const std::string& dir)
{
    std::map<std::string, Entry> entries;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        std::abort();
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        lstat((dir + name).c_str(), &st);
        entries[name] = Entry{Read(dir + name), st.st_ino,
                              static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    closedir(d);
    return entries;
}

void Clear(const std::string& dir)
{
    for (const auto& [name, entry] : Snapshot(dir))
        unlink((dir + name).c_str());
}

void Check(bool holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "promise broken: %s\n", what);
        std::abort();
    }
}

int Run(const std::string& dir, const std::vector<std::string>& params, const std::string& output)
{
    Launch launch;
    launch.Argv = {TALVORN_PATH};
    launch.Argv.insert(launch.Argv.end(), params.begin(), params.end());
    launch.Dir = dir;
    launch.OutputFile = output;
    launch.Env = {{"ASAN_OPTIONS", "exitcode=86:detect_leaks=0"}, {"UBSAN_OPTIONS", "exitcode=86:halt_on_error=1"}};
    pid_t child = StartChild(launch);
    Check(child > 0, "the program could not be started");
    int status = WaitChild(child);
    Check(WIFEXITED(status), "the run was ended by a signal");
    return WEXITSTATUS(status);
}

}  // namespace

// Input: a byte for the function code, a byte for the number of arguments (1 to 4)
// and whether an older backup stands beside the target, then the arguments, each
// ended by a NUL, then the file's contents.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string dir = MakeDir("talvorn-fuzz-edit-XXXXXX");
    static const std::string outputs = MakeDir("talvorn-fuzz-out-XXXXXX");
    if (size < 2)
        return 0;
    std::string code = Codes[data[0] % (sizeof Codes / sizeof Codes[0])];
    std::size_t argumentCount = 1 + data[1] % 4;
    bool olderBackup = (data[1] & 0x10) != 0;
    std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string> params{"DATA.TXT", code};
    for (std::size_t i = 0; i < argumentCount; ++i) {
        std::size_t end = rest.find('\0');
        if (end == std::string::npos)
            return 0;
        params.push_back(rest.substr(0, end));
        rest.erase(0, end + 1);
    }

    Clear(dir);
    std::ofstream(dir + "DATA.TXT", std::ios::binary) << rest;
    if (olderBackup)
        std::ofstream(dir + "DATA.001", std::ios::binary) << "an older backup\r\n";
    auto before = Snapshot(dir);
    int exitCode = Run(dir, params, outputs + "stdout");
    auto after = Snapshot(dir);

    bool find = code[0] == 'F' || code[0] == 'f';
    Check(exitCode != 86, "a sanitizer stopped the run");
    Check(find ? exitCode >= 0 && exitCode <= 2 : exitCode == 0, "unexpected exit code");
    Check(Read(outputs + "stdout").empty(), "something was written to the standard output");
    Check(after.count("DATA.TXT") == 1, "the target is gone");
    if (olderBackup)
        Check(after.count("DATA.001") && after["DATA.001"].Bytes == before["DATA.001"].Bytes &&
                  after["DATA.001"].Inode == before["DATA.001"].Inode,
              "the older backup was touched");
    std::string backup = olderBackup ? "DATA.002" : "DATA.001";
    for (const auto& [name, entry] : after)
        Check(name == "DATA.TXT" || name == "DATA.001" || name == backup || name == "TALVORN.LOG",
              "a hold, temporary or other file was left");
    const Entry& was = before["DATA.TXT"];
    const Entry& now = after["DATA.TXT"];
    if (after.count(backup) && !(olderBackup && backup == "DATA.001")) {
        Check(!find, "F made a backup");
        Check(after[backup].Bytes == was.Bytes && after[backup].Inode == was.Inode,
              "the backup is not the previous file");
    } else {
        Check(now.Bytes == was.Bytes && now.Inode == was.Inode && now.Modified == was.Modified,
              "the target changed without a backup");
    }
    return 0;
}
