#pragma once
// Resource and control ids of the plug-in's menus and dialogs.

#define IDM_TREE_ITEM 102
#define IDM_LIST 115

#define IDD_VIEW_ROOT 106
#define IDD_VIEW_SERVER 221
#define IDD_PASSWORD 120

#define IDC_STATUS 1001
#define IDC_PASSWORD_EDIT 1035
#define IDC_PASSWORD_OWNER 1037
#define IDC_PASSWORD_NODE 1038

#define ID_ABOUT 40002
#define ID_CONFIGURE 40003
#define ID_PLAY_SELECTION 40009
#define ID_ENQUEUE_SELECTION 40010
#define ID_DOWNLOAD 40011
