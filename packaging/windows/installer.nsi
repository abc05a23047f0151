; The per-user installer of Tesora for Windows (makensis; scripts/build-windows
; passes VERSION, COMPANY, STAGE (the folder of the files) and OUTFILE).
;
; No administrator rights: the programs go into the user's local programs
; folder, the uninstaller is registered for this user only, and the
; Start-menu shortcut starts in the install folder, where the programs look
; for the data set and tesora.ini (the folder must therefore be writable).
; That folder is hidden in Explorer's usual views: a second shortcut,
; データフォルダーを開く, opens it, and a Japanese text in it
; (データの置き方.txt) says what to put there and how to make it.
; The uninstaller removes what it installed and nothing else: tesora.ini
; and the data set stay. Each install folder has an uninstall entry of its
; own, so that a second install into another folder (/S /D=...) leaves the
; first one's entry, and each uninstaller removes its own.
; (This file is UTF-8: makensis reads it with -INPUTCHARSET UTF8.)
; A 64-bit installer for the 64-bit programs (it runs on a Wine without its
; 32-bit part, too).
Target amd64-unicode
!ifdef UNCOMPRESSED
  SetCompress off  ; for the test that reads the texts
!else
  SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user

!define APP "Tesora"
!define OPEN_FOLDER "データフォルダーを開く"
!define GUIDE "データの置き方.txt"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tesora"
InstallDirRegKey HKCU "Software\Tesora" "InstallDir"

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

; NSIS's Japanese texts write this one button in half-width katakana.
LangString UninstallButton ${LANG_JAPANESE} "アンインストール(&U)"
LangString UninstallButton ${LANG_ENGLISH} "&Uninstall"
UninstallButtonText $(UninstallButton)

; The uninstall entry of this install folder: the key below UNINSTALL_ROOT
; whose InstallLocation is $INSTDIR (StrCmp ignores letter case, as the file
; system does), or "" when there is none. The first install keeps the key
; "Tesora" that earlier installers wrote.
Var UninstallKey
!macro FIND_UNINSTALL_KEY un
  Function ${un}FindUninstallKey
    StrCpy $UninstallKey ""
    StrCpy $0 0
    ${Do}
      EnumRegKey $1 HKCU "${UNINSTALL_ROOT}" $0
      ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
      IntOp $0 $0 + 1
      StrCpy $2 $1 6
      ${If} $2 == "${APP}"
        ReadRegStr $3 HKCU "${UNINSTALL_ROOT}\$1" "InstallLocation"
        ${If} $3 == $INSTDIR
          StrCpy $UninstallKey $1
          ${ExitDo}
        ${EndIf}
      ${EndIf}
    ${Loop}
  FunctionEnd
!macroend
!insertmacro FIND_UNINSTALL_KEY ""
!insertmacro FIND_UNINSTALL_KEY "un."

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !if /FileExists "${STAGE}\tesora.exe"
    File "${STAGE}\tesora.exe"
  !endif
  File "${STAGE}\tesora-search.exe"
  File "${STAGE}\tesora-data.exe"
  File "${STAGE}\tesora-mkdata.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\${GUIDE}"
  !if /FileExists "${STAGE}\LICENSE.txt"
    File "${STAGE}\LICENSE.txt"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; CreateShortCut takes the current output folder as the working folder.
  CreateDirectory "$SMPROGRAMS\${APP}"
  SetOutPath "$INSTDIR"
  !if /FileExists "${STAGE}\tesora.exe"
    CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\tesora.exe"
  !else
    ; Until the window program is included: a command prompt in the folder.
    CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$SYSDIR\cmd.exe" "/K tesora-search --help"
  !endif
  ; A shortcut to the folder itself opens it in Explorer.
  CreateShortCut "$SMPROGRAMS\${APP}\${OPEN_FOLDER}.lnk" "$INSTDIR"

  WriteRegStr HKCU "Software\Tesora" "InstallDir" "$INSTDIR"
  ; This folder's entry, else the first free key: Tesora, Tesora-2, ...
  Call FindUninstallKey
  ${If} $UninstallKey == ""
    StrCpy $UninstallKey "${APP}"
    StrCpy $0 1
    ${Do}
      ClearErrors
      EnumRegValue $1 HKCU "${UNINSTALL_ROOT}\$UninstallKey" 0
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      IntOp $0 $0 + 1
      StrCpy $UninstallKey "${APP}-$0"
    ${Loop}
  ${EndIf}
  !define KEY "${UNINSTALL_ROOT}\$UninstallKey"
  ${If} $UninstallKey == "${APP}"
    WriteRegStr HKCU "${KEY}" "DisplayName" "${APP}"
  ${Else}
    WriteRegStr HKCU "${KEY}" "DisplayName" "${APP} ($INSTDIR)"
  ${EndIf}
  WriteRegStr HKCU "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY}" "Publisher" "${COMPANY}"
  !if /FileExists "${STAGE}\tesora.exe"
    WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\tesora.exe,0"
  !else
    WriteRegStr HKCU "${KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  !endif
  WriteRegStr HKCU "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY}" "NoRepair" 1
  ; What the installed files take, in KiB, as the Apps list shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${KEY}" "EstimatedSize" $0
  !undef KEY
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.FindUninstallKey
  ${If} $UninstallKey != ""
    DeleteRegKey HKCU "${UNINSTALL_ROOT}\$UninstallKey"
  ${EndIf}
  ; The folder the next installer offers, when it is this one.
  ReadRegStr $0 HKCU "Software\Tesora" "InstallDir"
  ${If} $0 == $INSTDIR
    DeleteRegKey HKCU "Software\Tesora"
  ${EndIf}
  Delete "$INSTDIR\tesora.exe"
  Delete "$INSTDIR\tesora-search.exe"
  Delete "$INSTDIR\tesora-data.exe"
  Delete "$INSTDIR\tesora-mkdata.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${GUIDE}"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${OPEN_FOLDER}.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  ; Only when empty: tesora.ini and the data set keep the folder.
  RMDir "$INSTDIR"
SectionEnd
