#pragma once
// Identifiers shared by the resource script and the code: resource names and the tray menu's
// command identifiers (a test drives the menu by them too).

#define IDI_VISTORRA 1

#define IDM_CHANGE_NOW 101
#define IDM_ACTIVE_APP 102
#define IDM_OPTIONS 103
#define IDM_EXIT 104
