; The Windows installer: per user, no administrator rights, into
; %LOCALAPPDATA%\Programs\Kestrium, with an uninstaller registered for the
; user in Apps & features. Built by native/CMakeLists.txt through
; scripts/build-windows:
;   makensis -DVERSION=1.2.0 -DSOURCE=DIR -DOUTFILE=Kestrium-setup.exe kestrium.nsi
; What it installs is what of the app runs on Windows today: the Word
; engine's command-line tool.
Unicode true
; A 32-bit stub would silently do nothing under 64-bit-only Wine, and 64-bit
; Windows is what the app is built for.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrium"

Name "Kestrium"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrium"
BrandingText "Kestrium ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Kestrium"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\kestrium-docx.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kestrium"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kestrium"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: the user's own files in the folder, if
; any, and the app's data under %LOCALAPPDATA%\app.kestrium.desktop stay.
Section "Uninstall"
  Delete "$INSTDIR\kestrium-docx.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
