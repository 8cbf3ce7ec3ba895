#!/usr/bin/env bash
# Installs the Windows installer silently under Wine (scripts/with-wine gives
# the prefix), checks what it put where, runs the installed tool, uninstalls,
# and checks that nothing of it is left.
#   installer_check.sh Kestrium-setup.exe
set -euo pipefail
setup=$1
fail() { echo "installer: $*" >&2; exit 1; }

local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null </dev/null | tr -d '\r')
folder=$(winepath -u "$local_app_data\\Programs\\Kestrium" 2>/dev/null)
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrium'

wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
[ -f "$folder/kestrium-docx.exe" ] || fail "no kestrium-docx.exe in $folder"
[ -f "$folder/Uninstall.exe" ] || fail "no uninstaller in $folder"
wine reg query "$key" /v DisplayVersion </dev/null 2>/dev/null | grep -q "REG_SZ" || fail "not registered in $key"
wine reg query "$key" /v UninstallString </dev/null 2>/dev/null | tr -d '\r' | grep -qF 'Programs\Kestrium\Uninstall.exe' ||
  fail "its uninstall command is not the installed uninstaller"
wine "$folder/kestrium-docx.exe" --help </dev/null 2>/dev/null | grep -q "^usage: kestrium-docx parse" ||
  fail "the installed kestrium-docx does not run"
echo "installed into $local_app_data\\Programs\\Kestrium"

# The uninstaller copies itself away and goes on on its own: wait for it.
wine "$folder/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
for _ in $(seq 200); do
  [ -e "$folder" ] || break
  sleep 0.1
done
[ ! -e "$folder" ] || fail "$folder is still there after uninstalling: $(ls -A "$folder")"
if wine reg query "$key" </dev/null >/dev/null 2>&1; then fail "$key is still there"; fi
echo "uninstalled: the folder and its registration are gone"
echo "2 passed, 0 failed"
