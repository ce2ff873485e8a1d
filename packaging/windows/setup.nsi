; The Windows setup program: installs NorvexAI批量写作助手 for the current
; user, without administrator rights. Built by
; scripts/windows/make-installer.sh, which passes
;   VERSION   the program's version (2.6.1)
;   STAGE     the folder that holds the program as it is installed
;   FILELIST  a generated include that deletes exactly the files of STAGE
;   ICON      the program's icon
;   OUTFILE   the setup program to write
; and reads this file as UTF-8.
;
; The user's settings (Verification.ini, Network.ini, Engines.ini) live
; beside the program, since the install folder is the user's own; an
; upgrade and a plain uninstall leave them where they are.

Unicode true
; The program is 64-bit only; so is its setup program.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "NorvexAI批量写作助手"
!define PUBLISHER "NorvexAI"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvexAI"
!define SHORTCUT_NAME "${PRODUCT}.lnk"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\NorvexAI"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\norvexai.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动 ${PRODUCT}"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright © 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"

; Windows keeps a running program's file open: overwriting or deleting it
; would fail half-way, so the user is asked to close it first. A silent
; install or uninstall gives up instead of waiting for nobody.
!macro RequireProgramClosed UN
Function ${UN}IsInUse ; the file on the stack; leaves "1" when it is held open
  Exch $0
  StrCpy $1 0
  ${If} ${FileExists} $0
    ClearErrors
    FileOpen $2 $0 a
    ${If} ${Errors}
      StrCpy $1 1
    ${Else}
      FileClose $2
    ${EndIf}
  ${EndIf}
  Pop $0
  Push $1
FunctionEnd

Function ${UN}RequireProgramClosed ; the program's folder on the stack
  Exch $0
  ${Do}
    Push "$0\norvexai.exe"
    Call ${UN}IsInUse
    Pop $3
    Push "$0\norvexai-cli.exe"
    Call ${UN}IsInUse
    Pop $4
    ${If} $3 == 0
    ${AndIf} $4 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} 正在运行（窗口或命令行工具）。请先关闭它，然后点“重试”。" /SD IDCANCEL IDRETRY retry
    Abort "${PRODUCT} 正在运行，未做任何更改。请关闭它后重新运行。"
    retry:
  ${Loop}
  Pop $0
FunctionEnd
!macroend
!insertmacro RequireProgramClosed ""
!insertmacro RequireProgramClosed "un."

; Settings of an install in another folder come along to the new one; the
; old copy goes only once the new one is written.
!macro CarrySetting FROM NAME
  ${If} ${FileExists} "${FROM}\${NAME}"
  ${AndIfNot} ${FileExists} "$INSTDIR\${NAME}"
    CreateDirectory "$INSTDIR"
    ClearErrors
    CopyFiles /SILENT "${FROM}\${NAME}" "$INSTDIR"
    ${IfNot} ${Errors}
      Delete "${FROM}\${NAME}"
    ${EndIf}
  ${EndIf}
!macroend

; An older version's own uninstaller removes its program files (files a
; newer version no longer has must not stay behind), its shortcuts and its
; registration; run silently it keeps the settings.
Function RemovePreviousVersion
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\uninstall.exe"
    Return
  ${EndIf}
  Push $0
  Call RequireProgramClosed
  DetailPrint "正在移除旧版本：$0"
  ; _?= runs it in place and waits for it.
  ClearErrors
  ExecWait '"$0\uninstall.exe" /S _?=$0' $1
  ${If} ${Errors}
  ${OrIf} $1 != 0
    Abort "无法移除旧版本（$0），安装已停止。请先在“应用和功能”中卸载旧版本，再运行本安装程序。"
  ${EndIf}
  Delete "$0\uninstall.exe"
  ${If} $0 != $INSTDIR
    !insertmacro CarrySetting "$0" "Verification.ini"
    !insertmacro CarrySetting "$0" "Network.ini"
    !insertmacro CarrySetting "$0" "Engines.ini"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Section "程序文件" SectionProgram
  SectionIn RO
  Push $INSTDIR
  Call RequireProgramClosed
  Call RemovePreviousVersion
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\norvexai.exe" "" "$INSTDIR\norvexai.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\norvexai.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "桌面快捷方式" SectionDesktop
  CreateShortCut "$DESKTOP\${SHORTCUT_NAME}" "$INSTDIR\norvexai.exe" "" "$INSTDIR\norvexai.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT}"
SectionEnd

Section "un.程序文件和快捷方式" SectionUninstallProgram
  SectionIn RO
  Push $INSTDIR
  Call un.RequireProgramClosed
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$DESKTOP\${SHORTCUT_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only when empty: the settings may stay in it.
  RMDir "$INSTDIR"
SectionEnd

; Off unless the user ticks it; a silent uninstall keeps the settings.
Section /o "un.同时删除我的设置（文件夹、公告、替换列表、网络和引擎设置）" SectionUninstallSettings
  Delete "$INSTDIR\Verification.ini"
  Delete "$INSTDIR\Network.ini"
  Delete "$INSTDIR\Engines.ini"
  RMDir "$INSTDIR"
  ; Where the program keeps them when its own folder takes no new files.
  Delete "$LOCALAPPDATA\norvexai\Verification.ini"
  Delete "$LOCALAPPDATA\norvexai\Network.ini"
  Delete "$LOCALAPPDATA\norvexai\Engines.ini"
  RMDir "$LOCALAPPDATA\norvexai"
SectionEnd
