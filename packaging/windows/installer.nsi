; The per-user installer of Tesora for Windows (makensis; scripts/build-windows
; passes VERSION, STAGE (the folder of the files) and OUTFILE).
;
; No administrator rights: the programs go into the user's local programs
; folder, the uninstaller is registered for this user only, and the
; Start-menu shortcut starts in the install folder, where the programs look
; for the data set and tesora.ini (the folder must therefore be writable).
; That folder is hidden in Explorer's usual views: a second shortcut,
; データフォルダーを開く, opens it, and a Japanese text in it
; (データの置き方.txt) says what to put there and how to make it. The
; uninstaller removes what it installed and nothing else: tesora.ini and the
; data set stay. (This file is UTF-8: makensis reads it with -INPUTCHARSET UTF8.)
; A 64-bit installer for the 64-bit programs (it runs on a Wine without its
; 32-bit part, too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define APP "Tesora"
!define OPEN_FOLDER "データフォルダーを開く"
!define GUIDE "データの置き方.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesora"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tesora"
InstallDirRegKey HKCU "Software\Tesora" "InstallDir"

!include "MUI2.nsh"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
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
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Tesora"
SectionEnd
