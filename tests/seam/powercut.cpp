/*
 * Plays the recorded operations of a run on an in-memory model of one directory and works out what
 * a power cut could leave there. Play turns the operations into one ordered list of events, and
 * positions in that list are how the later steps name a change. For a cut at a given position,
 * Durable tells which changes must have survived, Enumerate runs through the combinations of the
 * others, and Build applies each combination to the starting state. Play and Build both begin from
 * StartLive with the same state, so the inode numbers in the events mean the same files in both.
 */
#include "seam/powercut.h"

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "support/entry_state.h"

namespace {

// One change of the run that reaches the disk when the file system keeps it.
struct Change {
    enum Kind { Name, Meta, Data } What = Name;
    int Inode = -1;  // Meta, Data: the file changed
    std::vector<std::pair<std::string, int>> Names;  // Name: each name and the file it leads to, -1 for none
    // Holds the whole contents and not just the part written, so Build can apply the last kept
    // write without looking at earlier ones.
    std::string Bytes;  // Data: the file's bytes after the change
    unsigned Mode = 0;  // Meta
    bool WrittenThrough = false;  // Name: a rename, which Windows writes through
};

// A flush: of one file's data and metadata, or of the directory's names.
struct Flush {
    bool Directory = false;
    int Inode = -1;
};

// The run's changes and flushes in the order it made them.
struct Event {
    // Chooses which of the two members below counts; the other keeps its defaults.
    bool IsFlush = false;
    Change Made;
    Flush Flushed;
};

// The directory as the run sees it. Names lead to inode numbers, and bytes and modes are stored by
// inode, so two names of one file show the same contents, and a file whose name is removed can
// still be written through an open handle.
struct Live {
    std::map<std::string, int> Names;
    std::map<int, std::string> Bytes;
    std::map<int, unsigned> Modes;
    std::map<long, int> Handles;
    int NextInode = 0;
};

// A path with a slash lies outside the modelled directory: DATA.TXT passes, sub/DATA.TXT does not.
bool IsEntry(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Gives -1 for a handle that is not tracked, such as one opened on a path outside the directory;
// Play then passes the operation by.
int HandleInode(const Live& live, const std::string& handle)
{
    auto found = live.Handles.find(std::strtol(handle.c_str(), nullptr, 10));
    return found == live.Handles.end() ? -1 : found->second;
}

Live StartLive(const CutState& before)
{
    Live live;
    for (const auto& [name, file] : before) {
        live.Names[name] = file.Inode;
        live.Bytes[file.Inode] = file.Bytes;
        live.Modes[file.Inode] = file.Mode;
        // Stays above the numbers in use, so a created file cannot be mistaken for an existing
        // one: with inodes 0 and 2 the next is 3.
        live.NextInode = std::max(live.NextInode, file.Inode + 1);
    }
    return live;
}

// Plays the operations on the live state and lists the changes and flushes.
std::vector<Event> Play(Live& live, const std::vector<SeamOp>& ops, int& exitCode)
{
    std::vector<Event> events;
    // Stays -1 when no exit was recorded, so such a run does not count as successful.
    exitCode = -1;
    // Takes a snapshot of the file, so it must be called after live.Bytes has been updated.
    auto data = [&](int inode) {
        Event e;
        e.Made.What = Change::Data;
        e.Made.Inode = inode;
        e.Made.Bytes = live.Bytes[inode];
        events.push_back(e);
    };
    for (const SeamOp& op : ops) {
        const std::vector<std::string>& w = op.Words;
        long handle = w.empty() ? -1 : std::strtol(w[0].c_str(), nullptr, 10);
        if (op.Kind == "open" && w.size() == 2 && IsEntry(w[1]) && live.Names.count(w[1]) != 0) {
            live.Handles[handle] = live.Names[w[1]];
        } else if (op.Kind == "create" && w.size() == 2 && IsEntry(w[1])) {
            // A new number is taken even if the name exists; another name of the old file keeps
            // its contents. The mode is 0 until a rights operation sets it, so a cut in between
            // can show a file with mode 0.
            int inode = live.NextInode++;
            live.Names[w[1]] = inode;
            live.Bytes[inode] = "";
            live.Modes[inode] = 0;
            live.Handles[handle] = inode;
            Event e;
            e.Made.Names = {{w[1], inode}};
            events.push_back(e);
        } else if (op.Kind == "reopen" && w.size() == 2 && HandleInode(live, w[1]) >= 0) {
            live.Handles[handle] = HandleInode(live, w[1]);
        } else if (op.Kind == "close") {
            live.Handles.erase(handle);
        } else if (op.Kind == "write" && w.size() == 2 && HandleInode(live, w[0]) >= 0) {
            int inode = HandleInode(live, w[0]);
            // No file position is tracked: written bytes go at the end.
            live.Bytes[inode] += w[1];
            data(inode);
        } else if (op.Kind == "truncate" && w.size() == 2 && HandleInode(live, w[0]) >= 0) {
            int inode = HandleInode(live, w[0]);
            live.Bytes[inode].resize(std::strtoul(w[1].c_str(), nullptr, 10));
            data(inode);
        } else if (op.Kind == "copy" && w.size() == 3 && HandleInode(live, w[0]) >= 0 && HandleInode(live, w[1]) >= 0) {
            int inode = HandleInode(live, w[1]);
            // Takes the bytes from the start of the source; a count beyond its end gives what is
            // there.
            live.Bytes[inode] += live.Bytes[HandleInode(live, w[0])].substr(0, std::strtoul(w[2].c_str(), nullptr, 10));
            data(inode);
        } else if (op.Kind == "share" && w.size() == 4 && HandleInode(live, w[0]) >= 0 &&
                   HandleInode(live, w[1]) >= 0) {
            // Blocks of the one file given to the other at the same offset.
            int inode = HandleInode(live, w[1]);
            std::size_t offset = std::strtoul(w[2].c_str(), nullptr, 10);
            std::size_t shared = std::strtoul(w[3].c_str(), nullptr, 10);
            // Drops what the file held from the offset on, then adds the source's bytes from
            // there. With offset 4096, length 4096 and a source of 5000 bytes, 904 are added and
            // the file ends at 5000. The offset must not exceed the source's size, or substr
            // throws.
            live.Bytes[inode].resize(offset);
            live.Bytes[inode] += live.Bytes[HandleInode(live, w[0])].substr(offset, shared);
            data(inode);
        } else if (op.Kind == "rights" && w.size() == 2 && HandleInode(live, w[0]) >= 0) {
            int inode = HandleInode(live, w[0]);
            // The value is recorded in decimal, and the mask drops the file type bits: 33184
            // (octal 100640) becomes 0640.
            live.Modes[inode] = static_cast<unsigned>(std::strtoul(w[1].c_str(), nullptr, 10)) & 07777;
            Event e;
            e.Made.What = Change::Meta;
            e.Made.Inode = inode;
            e.Made.Mode = live.Modes[inode];
            events.push_back(e);
        } else if (op.Kind == "flush" && HandleInode(live, w[0]) >= 0) {
            Event e;
            e.IsFlush = true;
            e.Flushed.Inode = HandleInode(live, w[0]);
            events.push_back(e);
        } else if (op.Kind == "flushdir") {
            Event e;
            e.IsFlush = true;
            e.Flushed.Directory = true;
            events.push_back(e);
        } else if ((op.Kind == "link" || op.Kind == "rename") && w.size() == 2 && IsEntry(w[0]) && IsEntry(w[1]) &&
                   live.Names.count(w[0]) != 0) {
            int inode = live.Names[w[0]];
            Event e;
            e.Made.Names = {{w[1], inode}};
            live.Names[w[1]] = inode;
            e.Made.WrittenThrough = op.Kind == "rename";
            // Both names of a rename go into one change, so no cut shows half of it. A rename of a
            // name to itself must not erase that name.
            if (op.Kind == "rename" && w[0] != w[1]) {
                e.Made.Names.emplace_back(w[0], -1);
                live.Names.erase(w[0]);
            }
            events.push_back(e);
        } else if (op.Kind == "remove" && w.size() == 1 && IsEntry(w[0])) {
            live.Names.erase(w[0]);
            Event e;
            e.Made.Names = {{w[0], -1}};
            events.push_back(e);
        } else if (op.Kind == "exit" && !w.empty()) {
            exitCode = static_cast<int>(std::strtol(w[0].c_str(), nullptr, 10));
        }
    }
    return events;
}

// Whether a flush after the change (and before the cut) made it durable.
bool Durable(const std::vector<Event>& events, std::size_t at, std::size_t cut, DiskOrder order)
{
    const Change& change = events[at].Made;
    // Starts at the change itself, so that a rename written through can make itself durable. The
    // event at the cut has not happened yet.
    for (std::size_t i = at; i < cut; ++i) {
        if (!events[i].IsFlush) {
            // A rename written through commits the journal up to itself.
            if (order == DiskOrder::WindowsJournal && change.What != Change::Data && events[i].Made.WrittenThrough)
                return true;
            continue;
        }
        const Flush& flush = events[i].Flushed;
        if (change.What == Change::Data) {
            if (!flush.Directory && flush.Inode == change.Inode)
                return true;
        } else if (order == DiskOrder::WindowsJournal) {
            if (!flush.Directory)
                return true;  // the flush of a file commits the journal; a directory has none
        } else if (order == DiskOrder::Journal) {
            return true;  // any flush commits the journal, with every name and metadata change before it
        } else if (change.What == Change::Name ? flush.Directory : (!flush.Directory && flush.Inode == change.Inode)) {
            return true;
        }
    }
    return false;
}

// Applies the kept changes in the order they were made, so a later write or name replaces an
// earlier one. Needs an entry in kept for each event before the cut.
CutState Build(const CutState& before, const std::vector<Event>& events, const std::vector<bool>& kept, std::size_t cut)
{
    Live live = StartLive(before);
    for (std::size_t i = 0; i < cut; ++i) {
        if (events[i].IsFlush || !kept[i])
            continue;
        const Change& change = events[i].Made;
        if (change.What == Change::Name) {
            for (const auto& [name, inode] : change.Names) {
                if (inode < 0)
                    live.Names.erase(name);
                else
                    live.Names[name] = inode;
            }
        } else if (change.What == Change::Data) {
            live.Bytes[change.Inode] = change.Bytes;
        } else {
            live.Modes[change.Inode] = change.Mode;
        }
    }
    CutState state;
    // A file whose creation was kept but whose data or rights were lost has no entry in these
    // maps; operator[] then gives empty bytes and mode 0. A file without a name left does not
    // appear.
    for (const auto& [name, inode] : live.Names)
        state[name] = CutFile{live.Bytes[inode], live.Modes[inode], inode};
    return state;
}

// The inode is part of the key, so two names of one file and two files with equal bytes count as
// different states.
std::string Key(const CutState& state)
{
    std::string key;
    for (const auto& [name, file] : state)
        key += name + '\0' + file.Bytes + '\0' + std::to_string(file.Mode) + '\0' + std::to_string(file.Inode) + '\n';
    return key;
}

// The choices for one cut: for each change not durable, kept or lost. Data of one
// file is kept as a prefix of its writes; under the journal, names and metadata as
// a prefix of theirs; under POSIX each name change and each file's last rights
// on their own.
void Enumerate(const CutState& before, const std::vector<Event>& events, std::size_t cut, DiskOrder order, bool success,
               std::set<std::string>& seen, CutStates& out)
{
    std::vector<bool> kept(cut, false);
    // Groups of open changes, each kept as a prefix of its members.
    std::vector<std::vector<std::size_t>> groups;
    std::map<int, std::size_t> dataGroup;
    std::size_t journalGroup = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < cut; ++i) {
        if (events[i].IsFlush)
            continue;
        // A flush that covers one write of a file also covers its earlier ones, so the open writes
        // come after the durable ones and a prefix of them is a possible history.
        if (Durable(events, i, cut, order)) {
            kept[i] = true;
            continue;
        }
        const Change& change = events[i].Made;
        if (change.What == Change::Data) {
            if (dataGroup.count(change.Inode) == 0) {
                dataGroup[change.Inode] = groups.size();
                groups.emplace_back();
            }
            groups[dataGroup[change.Inode]].push_back(i);
        } else if (order == DiskOrder::Journal) {
            if (journalGroup == static_cast<std::size_t>(-1)) {
                journalGroup = groups.size();
                groups.emplace_back();
            }
            groups[journalGroup].push_back(i);
        } else {
            groups.push_back({i});
        }
    }
    // Counts through the combinations like an odometer: take[g] is how many members of group g are
    // kept, from 0 to its size. Groups of 2 and 1 members give 3 * 2 = 6 combinations. With no
    // groups the loop runs once, with the durable changes alone.
    std::vector<std::size_t> take(groups.size(), 0);
    for (;;) {
        std::vector<bool> chosen = kept;
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t m = 0; m < take[g]; ++m)
                chosen[groups[g][m]] = true;
        CutState state = Build(before, events, chosen, cut);
        // The mark keeps a state after success apart from the same state before it, since more is
        // asked of the first; such a state is listed twice.
        if (seen.insert(Key(state) + (success ? "S" : "")).second) {
            out.States.push_back(state);
            out.AfterSuccess.push_back(success);
        }
        std::size_t g = 0;
        // A full group goes back to 0 and carries to the next; a carry past the last group ends
        // the count.
        while (g < groups.size() && take[g] == groups[g].size())
            take[g++] = 0;
        if (g == groups.size())
            break;
        ++take[g];
    }
}

}  // namespace

CutState ReadDirectory(const fs::path& dir)
{
    CutState state;
    std::map<unsigned long long, int> inodes;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EntryState info;
        if (!LookAtEntry(entry.path(), info) || !info.IsRegular)
            continue;
        // Numbers files from 0 in the order they are met. For an inode already met, emplace adds
        // nothing and returns the number given before, so hard links share it. The iteration order
        // is unspecified, so numbers from two readings cannot be compared.
        auto found = inodes.emplace(info.Inode, static_cast<int>(inodes.size())).first;
        state[entry.path().filename().string()] = CutFile{ReadBytes(entry.path()), info.Mode, found->second};
    }
    return state;
}

CutStates PowerCutStates(const CutState& before, const std::vector<SeamOp>& ops, DiskOrder order)
{
    Live live = StartLive(before);
    int exitCode = -1;
    std::vector<Event> events = Play(live, ops, exitCode);
    CutStates out;
    std::set<std::string> seen;
    // N events give N + 1 cuts, from before the first to after the last. Only the last one can
    // count as after success.
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        // A cut between two flushes or changes: one moment for each.
        ++out.Moments;
        Enumerate(before, events, cut, order, cut == events.size() && exitCode == 0, seen, out);
    }
    return out;
}

CutState FinalState(const CutState& before, const std::vector<SeamOp>& ops)
{
    Live live = StartLive(before);
    int exitCode = -1;
    std::vector<Event> events = Play(live, ops, exitCode);
    // With each change kept, the flushes make no difference to the result.
    return Build(before, events, std::vector<bool>(events.size(), true), events.size());
}

void WriteState(const fs::path& dir, const CutState& state)
{
    // The path first written for each inode, which further names of that file are linked to.
    std::map<int, fs::path> first;
    for (const auto& [name, file] : state) {
        auto found = first.find(file.Inode);
        if (found != first.end()) {
            fs::create_hard_link(found->second, dir / name);
            continue;
        }
        WriteBytes(dir / name, file.Bytes);
        // The mode comes after the bytes, because a state may hold a mode that forbids writing,
        // such as 0.
        SetMode(dir / name, file.Mode);
        first[file.Inode] = dir / name;
    }
}
