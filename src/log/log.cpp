#include "log/log.h"

#include "log/logfile.h"
#include "run/console.h"
#include "run/exitpath.h"
#include "run/options.h"
#include "run/runstate.h"
#include "run/saferewrite.h"
#include "run/text.h"

namespace {

constexpr std::size_t LineWidth = 255;

void CutToWidth(std::string& text)
{
    if (text.size() > LineWidth)
        text.resize(LineWidth);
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

namespace {

// The line in the log beside the file, or on the console when that cannot be opened.
void RecordLine(const std::string& message)
{
    OsTime now;
    OsLocalTime(now);
    std::string line = LogLineText(now, message);
    OsHandle log = NoOsHandle;
    if (OpenLogFile(log, LogPath)) {
        std::string bytes = line + "\r\n";
        OsFileInfo before;
        CheckStep(OsHandleInfo(log, before), PlaceLogWrite);
        int written = OsWrite(log, bytes.data(), bytes.size());
        // A line that found room for a part of itself only (a full disk) leaves no
        // part behind, so that the next line starts a line of its own.
        if (written != 0)
            OsTruncate(log, before.Size);
        CheckStep(written, PlaceLogWrite);
        // The line is on disk before the run ends, whatever comes after it.
        CheckStep(OsSync(log), PlaceLogWrite);
        CheckStep(OsClose(log), PlaceLogClose);
    } else {
        std::string bytes = line + OsConsoleLineEnd;
        CheckStep(ShowOnConsole(bytes.data(), bytes.size()), PlaceConsole);
    }
}

}  // namespace

std::string CallerText(const std::string& message)
{
    const std::string prefix = "TALVORN: ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

void WriteLog(const std::string& message)
{
    // A run that only checks leaves no trace: the message goes to the standard error alone.
    if (!Options.Check)
        RecordLine(message);
    TellCaller(CallerText(message));
}

void LogCommandLine()
{
    if (!Options.Check)
        RecordLine(CommandLineText());
}

void LogNotice(const std::string& message)
{
    if (!Options.Check)
        RecordLine(message);
}

void EndEditFailed(const std::string& message)
{
    RestoreTarget();
    WriteLog(message);
    EndRefused();
}
