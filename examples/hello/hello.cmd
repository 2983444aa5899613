@echo off
rem The sample's Windows program: greets whoever runs it.
echo Hello, %USERNAME%! This greeting was installed by a Vexlor SFX installer.
