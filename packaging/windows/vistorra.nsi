; The Windows installer: vistorra.exe (and vistorra-metafile.exe, which draws metafiles for it)
; for the current user only, without administrator rights.
; Built by `scripts/package windows`, which passes
;   VERSION        the CMake project version (0.1)
;   FILE_VERSION   the same in the four numbers of a version resource (0.1.0.0)
;   EXE            the built vistorra.exe
;   METAFILE_EXE   the built vistorra-metafile.exe, which draws metafiles for it
;   ICON           the program's icon (src/ui/win32/vistorra.ico)
;   OUTFILE        build/package/vistorra-<version>-setup.exe
;
; The program keeps Init.ini, folder.dat and Orravist.bmp in the folder current when it starts,
; so both shortcuts start it in the user's data folder %APPDATA%\Vistorra, which the installer
; makes and the uninstaller leaves alone unless it is empty.
;
; Command line: /S installs silently; /AUTOSTART turns the start at login on, /AUTOSTART=0 off;
; without either an installation over an earlier one keeps its choice (the wizard shows it).
; The start at login is a shortcut in the user's Startup folder: it carries the working folder,
; which a Run value in the registry cannot.

; A 64-bit installer for the 64-bit program: it starts only where the program can run.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PUBLISHER "The Vistorra developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vistorra"
!define DATA_FOLDER "$APPDATA\Vistorra"
!define SHORTCUT_NAME "Vistorra.lnk"

Name "Vistorra"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Vistorra"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; Russian first, as the program itself is: the installer falls back to it when the user's
; language is neither.
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "English"

LangString ProgramSection ${LANG_RUSSIAN} "Смена обоев Vistorra"
LangString ProgramSection ${LANG_ENGLISH} "Vistorra wallpaper changer"
LangString AutostartSection ${LANG_RUSSIAN} "Запускать при входе в Windows"
LangString AutostartSection ${LANG_ENGLISH} "Start when I sign in to Windows"
LangString ShortcutComment ${LANG_RUSSIAN} "Смена обоев рабочего стола"
LangString ShortcutComment ${LANG_ENGLISH} "Changes the desktop wallpaper"
LangString StillRunning ${LANG_RUSSIAN} "Vistorra запущена. Закройте её (значок у часов, пункт «Выход») и нажмите «Повтор»."
LangString StillRunning ${LANG_ENGLISH} "Vistorra is running. Quit it (the icon by the clock, «Выход») and press Retry."

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Vistorra"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Vistorra ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; A running copy holds vistorra.exe open, so it can be neither replaced nor deleted. Its
; hidden window ignores WM_CLOSE (only "Выход" ends it), so the user is asked to quit it; a
; silent run gives up.
!macro WaitUntilNotRunning un
Function ${un}WaitUntilNotRunning
    ${Do}
        FindWindow $0 "VistorraMainWindow"
        ${If} $0 = 0
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY +2
        Abort
    ${Loop}
FunctionEnd
!macroend
!insertmacro WaitUntilNotRunning ""
!insertmacro WaitUntilNotRunning "un."

; CreateShortCut takes the output folder as the shortcut's working folder.
!macro ShortcutInDataFolder path
    SetOutPath "${DATA_FOLDER}"
    CreateShortCut "${path}" "$INSTDIR\vistorra.exe" "" "$INSTDIR\vistorra.exe" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"
!macroend

Section "$(ProgramSection)" SecProgram
    SectionIn RO
    Call WaitUntilNotRunning
    SetOutPath "$INSTDIR"
    File "/oname=vistorra.exe" "${EXE}"
    File "/oname=vistorra-metafile.exe" "${METAFILE_EXE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${DATA_FOLDER}"
    !insertmacro ShortcutInDataFolder "$SMPROGRAMS\${SHORTCUT_NAME}"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Vistorra"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vistorra.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(AutostartSection)" SecAutostart
    !insertmacro ShortcutInDataFolder "$SMSTARTUP\${SHORTCUT_NAME}"
SectionEnd

; Unticked (in the wizard or by /AUTOSTART=0), an earlier installation's entry goes.
Section "-AutostartOff"
    ${IfNot} ${SectionIsSelected} ${SecAutostart}
        Delete "$SMSTARTUP\${SHORTCUT_NAME}"
    ${EndIf}
SectionEnd

Function .onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AUTOSTART" $R1
    ${If} ${Errors}
        ${If} ${FileExists} "$SMSTARTUP\${SHORTCUT_NAME}"
            !insertmacro SelectSection ${SecAutostart}
        ${EndIf}
    ${ElseIf} $R1 == "=0"
        !insertmacro UnselectSection ${SecAutostart}
    ${Else}
        !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
FunctionEnd

Function StartProgram
    SetOutPath "${DATA_FOLDER}"
    Exec '"$INSTDIR\vistorra.exe"'
FunctionEnd

; Removes what the installer made and nothing else: the settings, Orravist.bmp and whatever
; else the user keeps in the data folder stay; the folder goes only if it is empty.
Section "Uninstall"
    Call un.WaitUntilNotRunning
    Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
    Delete "$SMSTARTUP\${SHORTCUT_NAME}"
    Delete "$INSTDIR\vistorra.exe"
    Delete "$INSTDIR\vistorra-metafile.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "${DATA_FOLDER}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
