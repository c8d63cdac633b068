#include "log/log.h"

#include "log/logfile.h"
#include "run/exitpath.h"
#include "run/options.h"
#include "run/runstate.h"
#include "run/text.h"

namespace {

constexpr std::size_t LineWidth = 255;

void CutToWidth(std::string& text)
{
    if (text.size() > LineWidth)
        text.resize(LineWidth);
}

// A control character in a name or a parameter would start a line of its own in the
// log, one that no run wrote: it is shown in caret form, as ^M for CR, ^J for LF,
// ^[ for ESC and ^? for DEL. A TAB stays as it is.
std::string CaretText(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            shown += '^';
            shown += static_cast<char>(byte ^ 0x40);
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::string LogLineText(const OsTime& time, const std::string& message)
{
    std::string year = NumberText(time.Year);
    std::string yy = year.size() >= 4 ? year.substr(2, 2) : year;
    std::string line = NumberText(time.Month) + "/" + NumberText(time.Day) + "/" + yy + " " + NumberText(time.Hour) +
                       ":" + NumberText(time.Minute) + ":" + NumberText(time.Second) + " " + CaretText(message);
    CutToWidth(line);
    return line;
}

std::string CommandLineText()
{
    std::string text = "TALVORN: Input=>";
    for (int i = 1; i <= OsParamCount(); ++i) {
        text += OsParam(i);
        CutToWidth(text);
        text += " ";
        CutToWidth(text);
    }
    text.back() = '<';
    text += "=";
    CutToWidth(text);
    return text;
}

void WriteLog(const std::string& message)
{
    OsTime now;
    OsLocalTime(now);
    std::string line = LogLineText(now, message);
    // A run that only checks leaves no trace: the line goes to the standard error.
    if (Options.Check) {
        std::string shown = line + OsConsoleLineEnd;
        CheckStep(OsWriteStderr(shown.data(), shown.size()), PlaceConsole);
        return;
    }
    OsHandle log = NoOsHandle;
    if (OpenLogFile(log, LogPath)) {
        std::string bytes = line + "\r\n";
        CheckStep(OsWrite(log, bytes.data(), bytes.size()), PlaceLogWrite);
        // The line is on disk before the run ends, whatever comes after it.
        CheckStep(OsSync(log), PlaceLogWrite);
        CheckStep(OsClose(log), PlaceLogClose);
    } else {
        std::string bytes = line + OsConsoleLineEnd;
        CheckStep(OsWriteStdout(bytes.data(), bytes.size()), PlaceConsole);
    }
    // A person running the program by hand sees why a call was refused. The line
    // is already recorded, so a failed write to the terminal changes nothing.
    if (OsStderrIsTerminal()) {
        std::string shown = line + OsConsoleLineEnd;
        OsWriteStderr(shown.data(), shown.size());
    }
}

void LogCommandLine() { WriteLog(CommandLineText()); }

void EndEditFailed(const std::string& message)
{
    RestoreTarget();
    WriteLog(message);
    EndRefused();
}
