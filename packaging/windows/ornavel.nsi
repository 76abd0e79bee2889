; The Windows installer of Учёт товаров Ornavel, made by scripts/windows.sh:
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<staged install> -DVERSION=<x.y> -DOUTFILE=<setup.exe> ornavel.nsi
; For the current user, without administrator rights; /S installs and uninstalls silently.
; The shop's data (Documents\Ornavel) is never the installer's: uninstalling leaves it.
; The programs are x86-64, and so is the installer (Wine without 32-bit support runs it too).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef STAGE
  !error "STAGE must name the staged install"
!endif
!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE must name the installer"
!endif
!define NAME "Учёт товаров Ornavel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ornavel"
; The Start menu starts the launcher when the build has one, else the program in the shop's folder.
!if /FileExists "${STAGE}\ornavel-launch.exe"
  !define START "ornavel-launch.exe"
!else
  !define START "ornavel.exe"
!endif

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Ornavel"
; An update goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
BrandingText "${NAME} ${VERSION}"

!define MUI_ABORTWARNING
; The installer and the uninstaller show the program's icon when the build gives it.
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Function StartProgram
  SetOutPath "$DOCUMENTS\Ornavel"
  Exec '"$INSTDIR\${START}"'
FunctionEnd

Section "Ornavel"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the shop's folder: the program opens its journal there.
  CreateDirectory "$DOCUMENTS\Ornavel"
  SetOutPath "$DOCUMENTS\Ornavel"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${START}" "" "$INSTDIR\ornavel.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Ornavel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ornavel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the install put there, by name (uninstall-files.nsh is written from the staged
; tree, FILELIST), so a folder the user chose that holds other files keeps them.
Section "Uninstall"
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
