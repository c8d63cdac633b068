@echo off
rem Edits DATA.TXT as an unattended batch file does: "$G", "$L", "$P" and "~"
rem stand for ">", "<", "%" and a blank, which cmd.exe would otherwise take.
rem %1 is the program. Each run's outcome is echoed as NAME=WHAT.
set TALVORN=%1

%TALVORN% DATA.TXT R rate=50$P rate=75$P
if errorlevel 1 (echo REPLACE=failed) else echo REPLACE=ok
%TALVORN% DATA.TXT C $Ltag$G $Lname~tag$G
if errorlevel 1 (echo CHANGE=failed) else echo CHANGE=ok
%TALVORN% DATA.TXT A echo~a~$G~b
if errorlevel 1 (echo ADD=failed) else echo ADD=ok

rem IF ERRORLEVEL n holds for every exit code of n and above.
%TALVORN% DATA.TXT F nowhere
if errorlevel 3 goto none_more
if errorlevel 2 goto none_two
if errorlevel 1 goto none_one
echo NONE=zero
goto one
:none_more
echo NONE=more
goto one
:none_two
echo NONE=two
goto one
:none_one
echo NONE=one

:one
%TALVORN% DATA.TXT F 75$P
if errorlevel 3 goto one_more
if errorlevel 2 goto one_two
if errorlevel 1 goto one_one
echo ONE=zero
goto many
:one_more
echo ONE=more
goto many
:one_two
echo ONE=two
goto many
:one_one
echo ONE=one

:many
%TALVORN% DATA.TXT F =
if errorlevel 3 goto many_more
if errorlevel 2 goto many_two
if errorlevel 1 goto many_one
echo MANY=zero
goto done
:many_more
echo MANY=more
goto done
:many_two
echo MANY=two
goto done
:many_one
echo MANY=one

:done
%TALVORN% DATA.TXT X x
echo BAD=%ERRORLEVEL%
