// Resource and control identifiers of the plug-in (the 5000 range). Read by
// windres as well as by the C++ code, so it holds only #define lines.
#pragma once

// Dialog templates and the about box's picture.
#define IDD_SETTINGS 5000
#define IDD_ABOUT 5002
#define IDB_ABOUT_PICTURE 5004

// Controls of the settings window.
#define IDC_SETTINGS_OK 5002
#define IDC_ABOUT_BUTTON 5008
#define IDC_CHANNEL_LABEL 5068
#define IDC_HMIRROR 5070
#define IDC_VMIRROR 5071
#define IDC_INVCOLOR 5072
#define IDC_COMMON 5073

// Controls without their own identifier (labels, group boxes, the picture).
#define IDC_STATIC_ITEM -1
