#include "run/names.h"

#include "platform/platform.h"

namespace {

constexpr std::size_t BaseNameLength = 8;

std::size_t EntryStart(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    return cut;
}

}  // namespace

std::string DirectoryOf(const std::string& path) { return path.substr(0, EntryStart(path)); }

std::string EntryNameOf(const std::string& path) { return path.substr(EntryStart(path)); }

std::string BaseNameOf(const std::string& path)
{
    std::string name = EntryNameOf(path);
    std::string base = name.substr(0, name.find('.'));
    return base.substr(0, OsNameCut(base, BaseNameLength));
}
