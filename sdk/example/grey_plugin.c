/* grey_plugin.c: a whole plug-in in one C file. It turns frames grey (YUY2:
 * the colour bytes to 128; RGB24: each pixel to its luma) while its one
 * switch is on, and shows a small settings window with that switch and an
 * about box. It keeps the switch for the session only (on at start).
 *
 * What it shows of the contract:
 *  - the two exports and a static descriptor whose two name fields hold one
 *    address;
 *  - every function the host or Windows calls is QVF_BOUNDARY and QVF_CDECL
 *    (the entry points) or CALLBACK (the dialog procedures);
 *  - Process checks the pixel pointer and the announced size, touches exactly
 *    width x height pixels, leaves unknown formats alone, and reads the switch
 *    as one aligned 32-bit word, so it may run on another thread than the
 *    window;
 *  - the windows are modeless or modal dialogs built in memory (no window
 *    class to register and unregister around loads);
 *  - Done closes every window from any thread: on the window's own thread it
 *    destroys them (ending the about box's modal loop if Done comes from
 *    inside it); from another thread it cannot, so it posts WM_CLOSE and pins
 *    the DLL in memory, because the host unloads it next and the windows'
 *    procedures must still be there when that thread closes them.
 *
 * Build: see README.txt in the SDK folder. */
#include <windows.h>

#include "qvf_plugin.h"

/* The display name, in code page 1251 (plain ASCII here). */
static const char kDisplayName[] = "Grey (SDK example)";

enum { kGreyBox = 100, kAboutButton = 101 };

static HINSTANCE gModule;
static int32_t gWidth;
static int32_t gHeight;
static int32_t gPixelFormat;
/* Written by the settings window, read by Process on any thread. */
static volatile LONG gGrey = 1;
static HWND volatile gSettingsWindow;
static HWND volatile gAboutBox;

/* ---- Frames ---- */

static void greyYuy2(uint8_t* pixels, int32_t width, int32_t height) {
  const size_t stride = 2 * (size_t)width;
  int32_t y;
  for (y = 0; y < height; ++y) {
    uint8_t* line = pixels + (size_t)y * stride;
    int32_t pair;
    for (pair = 0; pair < width / 2; ++pair) {
      line[4 * pair + 1] = 128; /* U */
      line[4 * pair + 3] = 128; /* V */
    }
  }
}

static void greyRgb24(uint8_t* pixels, int32_t width, int32_t height) {
  const size_t count = (size_t)width * (size_t)height;
  size_t i;
  for (i = 0; i < count; ++i) {
    uint8_t* p = pixels + 3 * i;
    const uint8_t luma = (uint8_t)((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    p[0] = p[1] = p[2] = luma;
  }
}

/* ---- Windows: dialog templates built in memory ---- */

/* A dialog template is a DLGTEMPLATE, then 16-bit words: menu, class, title,
 * font; then each control, DWORD-aligned. */
typedef struct DialogTemplate {
  DWORD storage[256];
  int words;
} DialogTemplate;

static void putWord(DialogTemplate* t, WORD value) { ((WORD*)t->storage)[t->words++] = value; }

static void putDword(DialogTemplate* t, DWORD value) {
  putWord(t, LOWORD(value));
  putWord(t, HIWORD(value));
}

/* ASCII text as UTF-16 with its NUL. */
static void putText(DialogTemplate* t, const char* text) {
  do putWord(t, (WORD)(unsigned char)*text);
  while (*text++ != '\0');
}

static void beginDialog(DialogTemplate* t, DWORD style, const char* title, short cx, short cy, WORD controls) {
  t->words = 0;
  putDword(t, style | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  putDword(t, 0); /* extended style */
  putWord(t, controls);
  putWord(t, 0); /* x, y: DS_CENTER places it */
  putWord(t, 0);
  putWord(t, (WORD)cx);
  putWord(t, (WORD)cy);
  putWord(t, 0); /* no menu */
  putWord(t, 0); /* the standard dialog class */
  putText(t, title);
  putWord(t, 8);
  putText(t, "MS Shell Dlg");
}

/* A control of a predefined class (0x0080 button, 0x0082 static). */
static void addControl(DialogTemplate* t, WORD classAtom, DWORD style, const char* text, short x, short y, short cx,
                       short cy, WORD id) {
  if (t->words % 2 != 0) putWord(t, 0);
  putDword(t, style | WS_CHILD | WS_VISIBLE);
  putDword(t, 0);
  putWord(t, (WORD)x);
  putWord(t, (WORD)y);
  putWord(t, (WORD)cx);
  putWord(t, (WORD)cy);
  putWord(t, id);
  putWord(t, 0xFFFF);
  putWord(t, classAtom);
  putText(t, text);
  putWord(t, 0); /* no creation data */
}

static QVF_BOUNDARY INT_PTR CALLBACK aboutProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      gAboutBox = box;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(box, IDOK);
      return TRUE;
    case WM_CLOSE:
      EndDialog(box, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      gAboutBox = NULL;
      return TRUE;
  }
  return FALSE;
}

/* The about box: modal, so it runs a message loop of its own until it ends. */
static void showAboutBox(HWND owner) {
  DialogTemplate t;
  beginDialog(&t, DS_MODALFRAME | DS_CENTER, "About", 160, 56, 2);
  addControl(&t, 0x0082, SS_LEFT, "A plug-in made with the QVF plug-in SDK.", 8, 8, 144, 20, 0xFFFF);
  addControl(&t, 0x0080, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 56, 34, 48, 14, IDOK);
  DialogBoxIndirectParamA(gModule, (LPCDLGTEMPLATEA)t.storage, owner, aboutProc, 0);
}

static QVF_BOUNDARY INT_PTR CALLBACK settingsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(window, kGreyBox, gGrey ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kGreyBox && HIWORD(wParam) == BN_CLICKED) {
        InterlockedExchange(&gGrey, IsDlgButtonChecked(window, kGreyBox) == BST_CHECKED);
      } else if (LOWORD(wParam) == kAboutButton && HIWORD(wParam) == BN_CLICKED) {
        showAboutBox(window);
      } else if (LOWORD(wParam) == IDCANCEL) {
        DestroyWindow(window); /* Esc */
      }
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return TRUE;
    case WM_DESTROY:
      gSettingsWindow = NULL;
      return TRUE;
  }
  return FALSE;
}

/* ---- The entry points ---- */

static QVF_BOUNDARY void QVF_CDECL Init(InitInfo* info) {
  (void)info; /* this plug-in keeps no settings file, so it never asks channelExists */
}

static QVF_BOUNDARY int32_t QVF_CDECL SetFormat(FormatInfo* format) {
  gWidth = format->width;
  gHeight = format->height;
  gPixelFormat = format->pixelFormat;
  return 1;
}

static QVF_BOUNDARY int32_t QVF_CDECL Process(FrameInfo* frame) {
  if (frame->pixels == NULL) return 0;
  if (gWidth <= 0 || gHeight <= 0 || !gGrey) return 1;
  if (gPixelFormat == QVF_PIXEL_FORMAT_YUY2) {
    greyYuy2(frame->pixels, gWidth, gHeight);
  } else if (gPixelFormat == QVF_PIXEL_FORMAT_RGB24) {
    greyRgb24(frame->pixels, gWidth, gHeight);
  }
  return 1;
}

static QVF_BOUNDARY void QVF_CDECL Reserved(void* unused) { (void)unused; }

static QVF_BOUNDARY void QVF_CDECL ShowSettings(void* hostWindowHandle) {
  HWND owner = hostWindowHandle != NULL ? *(HWND*)hostWindowHandle : NULL;
  DialogTemplate t;
  if (gSettingsWindow != NULL) {
    SetForegroundWindow(gSettingsWindow);
    FlashWindow(gSettingsWindow, TRUE);
    return;
  }
  beginDialog(&t, DS_CENTER | WS_VISIBLE, "Grey", 120, 44, 2);
  addControl(&t, 0x0080, BS_AUTOCHECKBOX | WS_TABSTOP, "Grey picture", 8, 8, 104, 12, kGreyBox);
  addControl(&t, 0x0080, BS_PUSHBUTTON | WS_TABSTOP, "About...", 64, 24, 48, 14, kAboutButton);
  /* Modeless: it lives in the host's message loop on the calling thread. */
  gSettingsWindow = CreateDialogIndirectParamA(gModule, (LPCDLGTEMPLATEA)t.storage, owner, settingsProc, 0);
}

static QVF_BOUNDARY void QVF_CDECL Done(void* unused) {
  HWND about = gAboutBox;
  HWND window = gSettingsWindow;
  (void)unused;
  if (window == NULL && about == NULL) return;
  if (GetWindowThreadProcessId(window != NULL ? window : about, NULL) == GetCurrentThreadId()) {
    /* Also inside the about box's loop: ending it and destroying its owner
     * closes both before Done returns. */
    if (about != NULL) EndDialog(about, IDCANCEL);
    if (window != NULL) DestroyWindow(window);
  } else {
    /* Another thread's windows cannot be destroyed from here, and waiting
     * for that thread could wait for ever (it may be waiting for us). */
    HMODULE pinned;
    if (about != NULL) PostMessageA(about, WM_CLOSE, 0, 0);
    if (window != NULL) PostMessageA(window, WM_CLOSE, 0, 0);
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)gModule,
                       &pinned);
  }
}

/* ---- The exports ---- */

static const PluginDescriptor kDescriptor = {kDisplayName, kDisplayName, Init,         SetFormat,
                                             Process,      Reserved,     ShowSettings, Done};

QVF_BOUNDARY const PluginDescriptor* QVF_CDECL Quorvane_Plugin_PR(void) { return &kDescriptor; }

QVF_BOUNDARY int32_t QVF_CDECL Quorvane_Plugin_Version(void) { return QVF_INTERFACE_VERSION; }

QVF_BOUNDARY BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = module;
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
