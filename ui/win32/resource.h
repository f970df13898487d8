/*
 * Numeric ids of the plug-in's menus, dialogs, controls and commands. Several control ids appear
 * as raw numbers in ViewSkin.cpp's resize and border tables, so a value changed here must change
 * there too.
 */
#pragma once
// Resource and control ids of the plug-in's menus and dialogs.

#define IDM_TREE_ITEM 102
#define IDM_LIST 115

#define IDD_VIEW_ROOT 106
#define IDD_VIEW_SERVER 221
#define IDD_PASSWORD 120

#define IDC_STATIC -1
#define IDC_STATUS 1001
#define IDC_SEARCH 1006
#define IDC_PLAY 1016
#define IDC_CONFIG 1018
#define IDC_ENQUEUE 1019
#define IDC_FETCH_SUPERLIST 1029
#define IDC_LIST 1031
#define IDC_PASSWORD_EDIT 1035
#define IDC_PASSWORD_OWNER 1037
#define IDC_PASSWORD_NODE 1038

#define ID_ABOUT 40002
#define ID_CONFIGURE 40003
#define ID_PLAY_SELECTION 40009
#define ID_ENQUEUE_SELECTION 40010
#define ID_DOWNLOAD 40011
