; The Windows installer of Kestrane Desktop: a per-user install, no administrator needed.
;
; Built by build_setup.py, which defines VERSION, VERSION_NUMERIC, PRODUCT, IDENTIFIER, PUBLISHER,
; MAIN_EXE (the program's file name), ICON, OUTFILE and FILES_NSH (the File and Delete lines of
; the files shipped).
;
; Command line, beside NSIS's own /S (silent) and /D=folder:
;   /P        passive: the progress is shown, nothing is asked, the window closes at the end
;   /UPDATE   started by the program's own update: the running program is given time to end
;             by itself, and the installed program is started at the end, with the arguments
;             in KESTRANE_UPDATE_PROGRAM_ARGS. They come through the environment so that nothing
;             in them can be read as the installer's own options (/D= would move the install).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define UNINSTALLER "uninstall.exe"
!define PROGRAM_ARGS_ENV "KESTRANE_UPDATE_PROGRAM_ARGS"
; How long a program that is ending for its update may take before it is stopped.
!define UPDATE_GRACE_MS 15000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_NUMERIC}"
VIFileVersion "${VERSION_NUMERIC}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Passive
Var Update
Var ProgramArgs

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${MAIN_EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${GetParameters} $0
  StrCpy $Passive 0
  StrCpy $Update 0
  ReadEnvStr $ProgramArgs "${PROGRAM_ARGS_ENV}"
  ; Not the started program's own.
  System::Call 'kernel32::SetEnvironmentVariableW(w "${PROGRAM_ARGS_ENV}", p 0)'
  ClearErrors
  ${GetOptions} " $0" "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} " $0" "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; Ends every running copy of the program installed in $INSTDIR (none of another folder, none of
; another user, whom this user cannot open), so that its files can be replaced. $R0 is how long
; each may take to end by itself.
!macro CLOSE_RUNNING_PROGRAM un
Function ${un}CloseRunningProgram
  Pop $R0
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  ; PROCESSENTRY32W: dwSize at 0, th32ProcessID at 8, szExeFile at 44; 568 bytes in all.
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'
  ${If} $0 P<> -1
    System::Alloc 568
    Pop $1
    System::Call '*$1(i 568)'
    System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
    ${DoWhile} $2 <> 0
      System::Call '*$1(i, i, i .r3)'
      IntPtrOp $4 $1 + 44
      System::Call '*$4(&w260 .r4)'
      ${If} $4 == "${MAIN_EXE}"
        ; SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r3) p .r5'
        ${If} $5 P<> 0
          StrCpy $6 1024
          System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r4, *i r6r6) i .r2'
          ${If} $2 <> 0
          ${AndIf} $4 == "$INSTDIR\${MAIN_EXE}"
            DetailPrint "Closing the running ${PRODUCT} ($3)"
            System::Call 'kernel32::WaitForSingleObject(p r5, i R0) i .r2'
            ${If} $2 <> 0
              System::Call 'kernel32::TerminateProcess(p r5, i 0)'
              System::Call 'kernel32::WaitForSingleObject(p r5, i -1)'
            ${EndIf}
          ${EndIf}
          System::Call 'kernel32::CloseHandle(p r5)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
    ${Loop}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAM ""
!insertmacro CLOSE_RUNNING_PROGRAM "un."

Section "Install"
  SetShellVarContext current
  ${If} $Update == 1
    Push ${UPDATE_GRACE_MS}
  ${Else}
    Push 0
  ${EndIf}
  Call CloseRunningProgram

  SetOutPath "$INSTDIR"
  SetOverwrite on
  !insertmacro KESTRANE_INSTALL_FILES
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${MAIN_EXE}" "" "$INSTDIR\${MAIN_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${MAIN_EXE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInstSuccess
  ${If} $Update == 1
    Exec '"$INSTDIR\${MAIN_EXE}" $ProgramArgs'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Push 0
  Call un.CloseRunningProgram
  !insertmacro KESTRANE_REMOVE_FILES
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: the folder may hold what the user put there.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; The login item the program may have made, which would otherwise name a missing program.
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Setups an update left, which the program would have removed at its next start.
  Delete "$LOCALAPPDATA\${IDENTIFIER}\updates\kestrane-update-*.exe"
  RMDir "$LOCALAPPDATA\${IDENTIFIER}\updates"
SectionEnd
