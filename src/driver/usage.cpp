/*
 * Builds the version and help texts and answers a run whose sole parameter asks for one of them.
 * Both texts are put together afresh on each call and share no state, so either can be called at
 * any time. AnswerInfoRequest picks the text, writes it to the standard output in one piece and
 * ends the run with 0; for other parameters it returns with nothing written. It has to come before
 * the parameter count is judged, because a lone --help is too short for an edit.
 */
#include "driver/driver.h"
#include "platform/platform.h"
#include "run/exitpath.h"

#ifndef TALVORN_VERSION
#error "TALVORN_VERSION must be set by the build"
#endif

// The copyright line is the one of the file LICENSE, which a test holds it to.
std::string VersionText()
{
    // The compiler joins these neighbouring literals into one, which works only while
    // TALVORN_VERSION expands to a quoted string: a value of "1.2" gives the first line "talvorn
    // 1.2". The check above proves only that the macro is defined, not that it is quoted. Each
    // line carries its own \n, so the text ends with a complete line and the caller adds nothing.
    return "talvorn " TALVORN_VERSION "\n"
           "Copyright (c) 2026 The talvorn authors\n"
           "License MIT: <https://opensource.org/licenses/MIT>; there is NO WARRANTY.\n";
}

// Joins two raw literals around OsQuotingHelp, the platform's own part on quoting, which lands
// between the escapes and the exit codes. The conversion to std::string makes both plus signs
// string concatenation, since two literals cannot be added. The second literal opens with a line
// break, which comes right after the last character of OsQuotingHelp.
std::string UsageText()
{
    // Inside a raw literal every blank and line break is output, so indenting these lines with the
    // code would shift the help. Quotes and %s stand as they are, but a closing parenthesis
    // directly followed by a double quote would end the literal early. The text restates rules
    // kept elsewhere and must change with them: BOF as the default is what AddPosition returns for
    // an empty parameter, and the sample date 3/7/25 follows LogLineText, which takes characters
    // three and four of a four-digit year, so 2025 becomes 25.
    return R"(Usage: talvorn [OPTIONS] FILE FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]]
       talvorn [OPTIONS] --edits LIST FILE
       talvorn --help | -h | --version

Edits one text file per run, for scripts that run unattended. A run that
changes FILE keeps the previous file as a numbered backup; a run that changes
nothing leaves FILE exactly as it was, bytes and date alike. Refused calls and
failed edits are written, time-stamped, to TALVORN.LOG. Line ends (CR LF or LF)
are kept as the file has them.

Options, before FILE (each known only as written here):
  --diff          after a run that changed FILE, print the change as a unified
                  diff on the standard output (patch applies it to the backup)
                  once the change stands; nothing at all when FILE did not
                  change or was put back; every other line goes to the
                  standard error
  --check         do the run up to the point of writing and write nothing: no
                  backup, no hold file, no log (refusals go to the standard
                  error, with the exit code of the real run). With --diff: the
                  diff that the real run would print
  --validate CMD  before the new contents replace FILE, run CMD with %s
                  replaced by the path of a file that holds them; CMD is split
                  at blanks and tabs and run without a shell, and the escapes
                  below work in it. Any exit code but 0, or a CMD that cannot
                  be started: FILE stays as it was, a log line, exit code 1. A
                  CMD without %s is refused
  --edits LIST    the edits come from LIST (a file, or - for the standard
                  input), one per line: FUNCTION ARG1 [ARG2 [ARG3 [ARG4]]] as
                  words separated by blanks or tabs, with the escapes below;
                  empty lines and lines that start with # are skipped; CR LF
                  or LF; a control-Z ends the list.
                  They apply in order, each to the result of those before,
                  with one backup, one diff and one CMD of --validate for all
                  of them. F cannot be in a list. A bad line: nothing changed
  --keep N        after a run that made a backup, remove the oldest numbered
                  backups of NAME (below) until N remain (N from 1 to 999);
                  the new backup then takes the number after the highest
                  backup that stands. Only regular files with one name, owned
                  by you or by FILE's owner, named NAME, a dot and 3 to 6
                  digits, are backups and are ever removed; files that share
                  NAME share the count
  --              ends the options (for a FILE whose name begins with --)

Functions (in either letter case; a second letter is the modifier):
  A[P] LINE [POSITION [SIDE]]     add LINE. POSITION BOF (the default): at the
                                  end. TOF: at the top, unless the first line
                                  already is LINE (letter case aside). Any
                                  other POSITION is a target: LINE goes after
                                  the first line equal to it, or before it
                                  when SIDE is B, unless LINE already stands
                                  there. AP: the target only has to occur in
                                  the line. Letter case and blanks of the
                                  target do not count.
  C[C] OLD [NEW [ALSO1 [ALSO2]]]  change the first OLD into NEW in every line
                                  that holds OLD, ALSO1 and ALSO2 (no NEW:
                                  remove OLD). Letter case does not count; CC:
                                  it counts. Blanks always count.
  R[P] TEXT [NEW [MODE [COUNT]]]  replace every line equal to TEXT by the line
                                  NEW (RP: every line that holds TEXT).
  D[P] TEXT [MODE [COUNT]]        delete every line equal to TEXT (DP: every
                                  line that holds TEXT).
  F    TEXT [MODE]                find: the exit code tells how many lines hold
                                  TEXT: 0, 1, or 2 for two and more.

MODE, how R, D and F compare (any other text means II):
  II  blanks and letter case do not count (the default)
  SI  blanks count, letter case does not
  SC  blanks and letter case count
  IC  blanks do not count, letter case does
COUNT, for R and D: at most this many matching lines, counted from the top.
  None or * means all. A decimal number or $ and hexadecimal digits, with an
  optional sign; 0 or less looks at the first line only; text that is no
  number means all.

Escapes in ARG1 to ARG4 and in CMD (never in FILE or FUNCTION; letters in
either case):
  ~  a blank      $I or $L  <      $G or $O  >      $P  %
)" + std::string(OsQuotingHelp) +
           R"(
Exit codes:
  0    A, C, D or R done, whether the file changed or not
  1    refused, FILE not changed: wrong number of parameters, a bad --keep
       number, a bad list of --edits, FILE missing or not a regular file, a
       link another user owns, unknown function, hold file in the way, FILE
       locked by another program, the edit could not be written, a CMD of
       --validate without %s, or a CMD that did not accept the change
  0-2  F: how many lines hold TEXT (2 for two and more)
  255  interrupted; FILE is as it was before the run
  any other: a run-time error, shown on the standard output (with --diff on
       the standard error) as "Runtime error NNN at XXXX:XXXX.", after a line
       on the standard error that says what failed and why; FILE is as it
       was before the run
  After 255 or a run-time error, where even putting FILE back failed (a disk
  turned read-only), FILE keeps the new contents and a last line on the
  standard error names the hold name or backup that holds the previous file.

Files, beside FILE (beside the file it points to, when it is a link), NAME
being its name up to the first dot, at most 8 characters:
  NAME.GET        the hold name: while a run changes FILE, a second name of
                  it, or, where a second name is refused, a copy of it (FILE
                  keeps its own name either way). Anything else there, or
                  another run holding it: refused (exit code 1).
                  A second name of FILE that a killed run left is removed.
  NAME.001, ...   numbered backups, the next free number; never replaced.
The log, TALVORN.LOG, is in the directory of FILE as given (the current
directory when FILE has none): one line per message, such as
  3/7/25 9:5:3 TALVORN: Filename DATA.TXT not found
When the log cannot be opened, or is no regular file with one name, or a link
another user could have planted, the line goes to the standard output (with
--diff to the standard error). Each message is also one line on the standard
error, such as
  talvorn: Filename DATA.TXT not found
and at a terminal a refused call ends with "Try 'talvorn --help'." there.

A link, on the way to FILE or at its end, is followed only when root, you, or
the owner of what it leads to owns it; a run through any other link is refused
before anything changes.

The manual page talvorn(1) tells the whole story.
)";
}

// Returns only when the run is not a request for information, so a caller can go on to treat the
// parameters as an edit. Nothing is logged on either path.
void AnswerInfoRequest()
{
    // Both forms of an edit take at least three parameters, so a single one can never be an edit
    // and the test takes nothing away from them. With --diff --help the count is 2 and the request
    // is not answered here.
    if (OsParamCount() != 1)
        return;
    // Parameters count from 1, as in the loop of CommandLineText; the test above makes sure that
    // this one exists.
    std::string param = OsParam(1);
    std::string text;
    // The comparison is exact, letter case included: -h is answered, while -H falls through to the
    // last branch and returns. The text is therefore filled whenever the write below is reached.
    if (param == "--help" || param == "-h")
        text = UsageText();
    else if (param == "--version")
        text = VersionText();
    else
        return;
    // The result of the write is checked before the run ends with 0, so that help which could not
    // be written, to a full disk for example, is not passed over as a success.
    CheckStep(OsWriteStdout(text.data(), text.size()), PlaceUsage);
    // An answered request counts as success, unlike a refused call, which ends with 1.
    EndRun(0);
}
