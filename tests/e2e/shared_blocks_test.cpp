// Edits on file systems that share blocks between files (xfs made with reflink,
// btrfs), each an image on the disk mounted through a loop device: the new file
// shares the unchanged head of the previous one instead of writing it, and every
// byte, the backup and the log are what the same run gives where nothing can be
// shared. Linux and root, with mkfs.xfs, mkfs.btrfs and a free loop device; each
// file system is skipped, with the reason, where it cannot be mounted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quoted(const fs::path& path)
{
    std::string quoted(1, '\'');
    quoted.append(path.string()).push_back('\'');
    return quoted;
}

// An image file of the kind on the disk (in the build's directory, not in a
// temporary directory that may be in memory), mounted in a directory beside it.
struct MountedImage {
    fs::path Dir;
    fs::path Point;
    bool Mounted = false;
    std::string Reason;

    explicit MountedImage(const std::string& kind)
    {
        std::random_device seed;
        std::string name = "shared-blocks-";
        name.append(kind).append("-").append(std::to_string(seed()));
        Dir = fs::path(TALVORN_DISK_SCRATCH) / name;
        Point = Dir / "mnt";
        fs::create_directories(Point);
        fs::path image = Dir / "image";
        if (geteuid() != 0) {
            Reason = "needs root to mount an image";
            return;
        }
        std::string mkfs = kind == "xfs" ? "mkfs.xfs -q -m reflink=1 " : "mkfs.btrfs -q ";
        if (!Shell("truncate -s 320M " + Quoted(image)) || !Shell(mkfs + Quoted(image))) {
            Reason = "cannot make the " + kind + " image (mkfs." + kind + " missing?)";
            return;
        }
        if (!Shell("mount -o loop " + Quoted(image) + " " + Quoted(Point))) {
            Reason = "cannot mount the " + kind + " image through a loop device here";
            return;
        }
        Mounted = true;
    }
    ~MountedImage()
    {
        if (Mounted)
            Shell("umount " + Quoted(Point));
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;
};

// The bytes of the file that lie in blocks it shares with another file.
std::uint64_t SharedBytes(const fs::path& file)
{
    int fd = open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << file;
    constexpr unsigned Extents = 256;
    std::vector<char> space(sizeof(fiemap) + Extents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    std::uint64_t shared = 0;
    for (std::uint64_t start = 0;;) {
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Extents;
        map->fm_mapped_extents = 0;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                shared += extent.fe_length;
            start = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        if (last)
            break;
    }
    close(fd);
    return shared;
}

std::string Numbered(int from, int to, const std::string& end)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text.append("line ").append(std::to_string(i)).append(" of the list").append(end);
    return text;
}

constexpr std::uint64_t Block = 4096;

struct SharedCase {
    std::vector<std::string> Params;
    std::uint64_t Shared;  // the bytes the new file must share: the whole blocks before the first one that differs
};

// Runs each case on DATA.TXT in the mounted file system and in a plain temporary
// directory: the same exit code, output and files, and the new file shares what
// the case says.
void CheckSharing(const MountedImage& image, const std::string& before, const std::vector<SharedCase>& cases)
{
    ScratchDir plain;
    for (const SharedCase& c : cases) {
        std::string shown;
        for (const std::string& param : c.Params)
            shown.append(" [").append(param).append("]");
        for (const fs::path& dir : {image.Point, plain.Path}) {
            for (const auto& entry : fs::directory_iterator(dir))
                fs::remove_all(entry.path());
            WriteBytes(dir / "DATA.TXT", before);
        }
        // The options first, then the file's name and the function.
        std::vector<std::string> params;
        auto at = c.Params.begin();
        for (; at != c.Params.end() && at->starts_with("--"); ++at)
            params.push_back(*at);
        params.push_back("DATA.TXT");
        params.insert(params.end(), at, c.Params.end());
        RunResult shared = RunTalvorn(image.Point, params);
        RunResult written = RunTalvorn(plain.Path, params);
        EXPECT_EQ(shared.ExitCode, written.ExitCode) << shown;
        EXPECT_EQ(shared.Output, written.Output) << shown;
        std::map<std::string, std::string> sharedFiles = DirContents(image.Point);
        sharedFiles.erase("lost+found");
        EXPECT_TRUE(sharedFiles == DirContents(plain.Path)) << shown << ": the files differ";
        EXPECT_EQ(SharedBytes(image.Point / "DATA.TXT"), c.Shared) << shown;
    }
}

void CheckFileSystem(const std::string& kind)
{
    MountedImage image(kind);
    if (!image.Mounted)
        GTEST_SKIP() << image.Reason;
    // About 6 MB in several pieces, a last line that only it holds, and a size that
    // is no whole number of blocks.
    const std::string head = Numbered(1, 150000, "\r\n");
    const std::string text = head + "the last line\r\n";
    ASSERT_NE(text.size() % Block, 0u);
    auto blocksBefore = [](std::uint64_t offset) { return offset - offset % Block; };
    std::uint64_t middle = text.find("line 80000 of");
    CheckSharing(image, text,
                 {
                     {{"A", "appended"}, blocksBefore(text.size())},
                     {{"R", "the last line", "replaced"}, blocksBefore(head.size())},
                     {{"--diff", "R", "the last line", "replaced"}, blocksBefore(head.size())},
                     {{"D", "line 80000 of the list"}, blocksBefore(middle)},
                     {{"C", "line 80000 ", "row 80000 "}, blocksBefore(middle)},
                     {{"A", "after it", "line 80000 of the list"}, blocksBefore(text.find("line 80001 of"))},
                     {{"A", "before it", "line 80000 of the list", "B"}, blocksBefore(middle)},
                     {{"A", "new first line", "TOF"}, 0},
                     {{"R", "line 1 of the list", "first"}, 0},
                     // Nothing changes: nothing is written, nothing shared.
                     {{"R", "no such line", "x"}, 0},
                     {{"F", "line 9"}, 0},
                     {{"--check", "A", "appended"}, 0},
                 });
    // A line end that the new file writes otherwise is the first byte that differs.
    std::string odd = Numbered(1, 100000, "\r\n") + "odd line\n" + Numbered(100001, 150000, "\r\n");
    CheckSharing(image, odd, {{{"A", "appended"}, blocksBefore(odd.find("odd line") + 8)}});
    // A text without a line end at its end gets one, at the last line.
    std::string open = head + "the last line";
    CheckSharing(image, open, {{{"A", "appended"}, blocksBefore(head.size())}});
    // A last line that starts at a block, dropped: the new file is the shared head alone.
    std::string blocks;
    for (int i = 0; i < 1600; ++i)
        blocks.append(62, 'x').append("\r\n");
    ASSERT_EQ(blocks.size() % Block, 0u);
    CheckSharing(image, blocks + "the last line\r\n", {{{"D", "the last line"}, blocks.size()}});
    // A file smaller than a block shares nothing.
    CheckSharing(image, "a\r\nb\r\n", {{{"A", "appended"}, 0}});
}

}  // namespace

TEST(SharedBlocks, OnXfsTheNewFileSharesTheUnchangedHead) { CheckFileSystem("xfs"); }

TEST(SharedBlocks, OnBtrfsTheNewFileSharesTheUnchangedHead) { CheckFileSystem("btrfs"); }
