; The Windows installer, Quendariset-<version>-setup.exe: the program, the
; command-line tool, the simulator with its scenarios, the README and the
; alert rules for the command-line tool's serve under
; Program Files, a
; Start-menu entry, and an uninstaller registered with the system. /S
; installs (and uninstalls) silently. The uninstaller removes the files it
; installed (the pictures and scenarios by their patterns) and the folders
; when empty; the user's log and settings in %APPDATA%\Quen stay.
;
; scripts/package.sh runs makensis with:
;   VERSION     the program's version (three numbers)
;   BIN_DIR     the folder with Quendariset.exe, quendariset-cli.exe and
;               quendariset-sim.exe
;   SOURCE_DIR  the source tree (README.md, quendariset-alerts.yml, docs\,
;               sim\scenarios\)
;   ICON        the installer's icon (.ico)
;   OUT_FILE    the installer to write

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define PRODUCT "Quendariset"
!define PUBLISHER "Quen"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  ; The Start-menu entry is for every user of the computer.
  SetShellVarContext all

  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\Quendariset.exe"
  File "${BIN_DIR}\quendariset-cli.exe"
  File "${BIN_DIR}\quendariset-sim.exe"
  File "${SOURCE_DIR}\README.md"
  File "${SOURCE_DIR}\quendariset-alerts.yml"
  SetOutPath "$INSTDIR\docs"
  File "${SOURCE_DIR}\docs\*.png"
  SetOutPath "$INSTDIR\scenarios"
  File "${SOURCE_DIR}\sim\scenarios\*.json"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Quendariset.exe" "" "$INSTDIR\Quendariset.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quendariset.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  Delete "$INSTDIR\Quendariset.exe"
  Delete "$INSTDIR\quendariset-cli.exe"
  Delete "$INSTDIR\quendariset-sim.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\quendariset-alerts.yml"
  Delete "$INSTDIR\docs\*.png"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\scenarios\*.json"
  RMDir "$INSTDIR\scenarios"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: nothing the user put there is removed.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
