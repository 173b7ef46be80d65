; The Windows installer of Vesk Orvo (makensis, Debian's nsis package).
; scripts/windows_package.sh passes BUNDLE (the built Vesk Orvo.vst3),
; PRESETS (the folder of factory .vstpreset files), PRESETS_NSH (the
; generated lists of their names), VERSION and OUTFILE.
;
; Installs for every user of the machine: the bundle into the VST 3 folder
; %CommonProgramFiles%\VST3, the factory presets into the VST 3 preset
; folder %ProgramData%\VST3 Presets\Vesk\Vesk Orvo, and the uninstaller
; into %ProgramFiles%\Vesk\Vesk Orvo. The uninstaller removes exactly those
; files; presets saved beside the factory ones stay.

Unicode true
; A 64-bit installer: it runs where the plug-in does (and under Wine without 32-bit support).
Target amd64-unicode
!include "x64.nsh"

Name "Vesk Orvo ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\Vesk\Vesk Orvo"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vesk Orvo"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Vesk Orvo needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Vesk Orvo (VST 3)"
  SetOutPath "$COMMONFILES64\VST3"
  File /r "${BUNDLE}"

  SetOutPath "$APPDATA\VST3 Presets\Vesk\Vesk Orvo"
  !include "${PRESETS_NSH}"
  !insertmacro VeskInstallPresets

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vesk Orvo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vesk"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The bundle is ours as a whole.
  RMDir /r "$COMMONFILES64\VST3\Vesk Orvo.vst3"
  RMDir "$COMMONFILES64\VST3"
  ; The factory presets by name; the folders go only when nothing else is left in them.
  !insertmacro VeskRemovePresets
  RMDir "$APPDATA\VST3 Presets\Vesk\Vesk Orvo"
  RMDir "$APPDATA\VST3 Presets\Vesk"
  RMDir "$APPDATA\VST3 Presets"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Vesk"
SectionEnd
