@echo off
rem Run by ctest (under wine when cross-compiled) in the folder of companion_probe.exe and
rem companion_probe.com: which one the console runs for the bare name, and the exit code
rem that the shell gets back from it.
cd /d %1
companion_probe --subsystem companion_probe.exe
companion_probe --subsystem companion_probe.com
companion_probe --exit 3 2>&1
echo exit code %ERRORLEVEL%
call companion_probe --exit 0 2>&1
echo exit code %ERRORLEVEL%
