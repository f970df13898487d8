; The Windows installer of the plug-in: puts ml_vorov.dll into the Plugins
; folder of the player's install folder (the folder that holds winamp.exe)
; and registers an uninstaller in "Apps & features".
;
;   makensis -DVERSION=0.67 -DDLL=path\ml_vorov.dll -DOUTFILE=setup.exe selvix-vorov.nsi
;
; Silent use: setup.exe /S [/D=C:\Program Files\Winamp]
;             uninstall-selvix-vorov.exe /S [/REMOVEDATA]
; Exit status: 0 installed; 1 cancelled or failed; 2 no player in the folder;
; 3 the player is running.
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION
  !error "-DVERSION= is required"
!endif
!ifndef DLL
  !error "-DDLL= (the built ml_vorov.dll) is required"
!endif
!ifndef OUTFILE
  !define OUTFILE "selvix-vorov-setup.exe"
!endif

!define PRODUCT "Selvix Vorov"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvixVorov"
!define PLAYER_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define PLAYER_WINDOW_CLASS "Winamp v1.x"
!define UNINSTALLER "uninstall-selvix-vorov.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Winamp"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} plug-in installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Selvix Vorov developers"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This puts the ${PRODUCT} media-library plug-in into your Winamp player (32-bit, version 5).$\r$\n$\r$\nPlease close the player before you go on.$\r$\n$\r$\nWith the plug-in the player shares its media library with the other ${PRODUCT} nodes of your local network: let it through your firewall for UDP port 9000 and TCP ports from 9005 up."
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the player's install folder: the folder that holds winamp.exe. The plug-in goes into its Plugins folder."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "The player's folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is in the player. Start the player: its media library shows the item ${PRODUCT}, with every node found on your network under it."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var RemoveData

; Asks the user to close the player while it runs. Sets $0 to 1 when it is
; still running (the user gave up, or a silent run).
!macro WaitForClosedPlayer un
Function ${un}WaitForClosedPlayer
  StrCpy $0 0
  ${Do}
    FindWindow $1 "${PLAYER_WINDOW_CLASS}"
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "The player is running. Please close it, then press Retry." /SD IDCANCEL IDRETRY again
    StrCpy $0 1
    ${Break}
    again:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForClosedPlayer ""
!insertmacro WaitForClosedPlayer "un."

; The folder of the player's own uninstaller, from its uninstall entry.
Function .onInit
  ReadRegStr $0 HKLM "${PLAYER_UNINSTALL_KEY}" "UninstallString"
  ${If} $0 == ""
    ReadRegStr $0 HKCU "${PLAYER_UNINSTALL_KEY}" "UninstallString"
  ${EndIf}
  ${If} $0 != ""
    ; It may be quoted and carry arguments: take what is between the quotes.
    StrCpy $1 $0 1
    ${If} $1 == '"'
      StrCpy $0 $0 "" 1
      StrCpy $2 0
      ${Do}
        StrCpy $1 $0 1 $2
        ${If} $1 == '"'
        ${OrIf} $1 == ""
          ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
      ${Loop}
      StrCpy $0 $0 $2
    ${EndIf}
    ${GetParent} $0 $1
    ; /D= on the command line wins: NSIS has set $INSTDIR from it (and taken
    ; it off the parameters) before this runs; otherwise it is the default.
    ${If} $INSTDIR == "$PROGRAMFILES\Winamp"
    ${AndIf} ${FileExists} "$1\winamp.exe"
      StrCpy $INSTDIR $1
    ${EndIf}
  ${EndIf}
FunctionEnd

; The directory page lets the user go on only with the player's folder.
Function .onVerifyInstDir
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    Abort
  ${EndIf}
FunctionEnd

Section "Plug-in"
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR does not hold winamp.exe: it is not the player's folder." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call WaitForClosedPlayer
  ${If} $0 == 1
    SetErrorLevel 3
    Quit
  ${EndIf}

  SetOutPath "$INSTDIR\Plugins"
  SetOverwrite on
  ClearErrors
  File "/oname=ml_vorov.dll" "${DLL}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "ml_vorov.dll could not be written. Is the player still running?" /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  WriteUninstaller "$INSTDIR\Plugins\${UNINSTALLER}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} plug-in for Winamp"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Selvix Vorov developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://selvix.org/vorov/"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\winamp.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR\Plugins" "/M=ml_vorov.dll /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData 1
  ${Else}
    StrCpy $RemoveData 0
  ${EndIf}
  ; The uninstaller lives in Plugins; the player's folder is above it.
  ${GetParent} $INSTDIR $INSTDIR
FunctionEnd


Section "Uninstall"
  Call un.WaitForClosedPlayer
  ${If} $0 == 1
    SetErrorLevel 3
    Quit
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your ${PRODUCT} data files: shared playlists, manual servers, stored passwords, the published list and the log?" IDNO keep
    StrCpy $RemoveData 1
    keep:
  ${EndIf}

  Delete "$INSTDIR\Plugins\ml_vorov.dll"
  ${If} $RemoveData == 1
    ; Each with what an interrupted write leaves: NAME.tmp, NAME.oldPID-N.
    Delete "$INSTDIR\Plugins\musiccache*"
    Delete "$INSTDIR\Plugins\allowedfiles*"
    Delete "$INSTDIR\Plugins\seedips.dat*"
    Delete "$INSTDIR\Plugins\playlists.dat*"
    Delete "$INSTDIR\Plugins\*.pl"
    Delete "$INSTDIR\Plugins\*.pl.*"
    Delete "$INSTDIR\Plugins\passwords*"
    Delete "$INSTDIR\Plugins\svxshare.log*"
    ; The player keeps its INI file beside it, or in the user's profile.
    DeleteINISec "$INSTDIR\winamp.ini" "SelvixShare"
    DeleteINISec "$APPDATA\Winamp\winamp.ini" "SelvixShare"
  ${EndIf}
  Delete "$INSTDIR\Plugins\${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
