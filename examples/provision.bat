@ECHO OFF
REM Brings APP.CONF in the current directory into shape, as provision.sh does,
REM from a DOS-style batch file. A batch file cannot pass a blank, <, > or % in
REM an argument, so the arguments use talvorn's escapes:
REM     ~ is a blank   $L (or $I) is <   $G (or $O) is >   $P is %
REM IF ERRORLEVEL n is true when the exit code is n or more.

REM F answers with its exit code: 0 no line, 1 one line, 2 two and more.
talvorn APP.CONF F port=8080 SC
IF ERRORLEVEL 2 GOTO TWICE
IF NOT ERRORLEVEL 1 GOTO PORTDONE
talvorn APP.CONF R port=8080 port=9090
IF ERRORLEVEL 1 GOTO FAILED
:PORTDONE

REM The line "# managed by provision.bat" at the top, unless it is there.
talvorn APP.CONF A #~managed~by~provision.bat TOF
IF ERRORLEVEL 1 GOTO FAILED
REM "log level=info" becomes "log level=warning".
talvorn APP.CONF C info warning log~level
IF ERRORLEVEL 1 GOTO FAILED
REM "disk limit=90%" after the line "log level=warning" (blanks and case of
REM the target do not count).
talvorn APP.CONF A disk~limit=90$P log~level=warning
IF ERRORLEVEL 1 GOTO FAILED
REM "log format=<time> <message>" after it.
talvorn APP.CONF A log~format=$Ltime$G~$Lmessage$G disk~limit=90$P
IF ERRORLEVEL 1 GOTO FAILED
REM The stock comment goes.
talvorn APP.CONF DP #~Settings SC
IF ERRORLEVEL 1 GOTO FAILED
ECHO APP.CONF provisioned
GOTO END

:TWICE
ECHO port=8080 is set more than once in APP.CONF; not touched
GOTO END
:FAILED
ECHO talvorn refused a call; see TALVORN.LOG
:END
