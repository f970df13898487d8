/*
 * Turns a dialog's static control into a link by subclassing two windows. The control's LinkData
 * keeps the address and its former procedure. The dialog's OwnerData keeps its former procedure,
 * the underlined font and the background brush. Both are stored as window properties, so each
 * procedure finds its data from the window alone and falls back to DefWindowProc without it. The
 * dialog gives the blue underlined look only to controls carrying the link property. Each subclass
 * restores its former procedure and frees its data on WM_DESTROY.
 */
#include "HyperLink.h"

#include <shellapi.h>

#include <cstring>
#include <string>

namespace svx::win32 {

namespace {

constexpr const char* LINK_PROPERTY = "href_dat";
constexpr const char* OWNER_PROPERTY = "href_dlg";
constexpr COLORREF LINK_BLUE = 0xFF0000;

// Kept on the link control from makeLink until the control is destroyed.
struct LinkData {
    std::string address;
    WNDPROC previous;
};

// Kept on the dialog from its first link until the dialog is destroyed.
struct OwnerData {
    WNDPROC previous;
    HFONT font;  // made from the dialog's font on the first paint of a link
    // Button-face brush, made once in makeLink, returned for every link's WM_CTLCOLORSTATIC and
    // deleted on WM_DESTROY.
    HBRUSH brush;
};

LRESULT CALLBACK linkProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* data = static_cast<LinkData*>(GetPropA(control, LINK_PROPERTY));
    if (!data) return DefWindowProcA(control, message, wparam, lparam);
    // Copied before the switch: WM_DESTROY deletes `data`, yet the message still goes on to the
    // former procedure below.
    const WNDPROC previous = data->previous;
    switch (message) {
        case WM_DESTROY:
            RemovePropA(control, LINK_PROPERTY);
            SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            delete data;
            break;
        case WM_NCHITTEST:
            // A static control is transparent to the mouse unless it says
            // the point is its own.
            return HTCLIENT;
        // After the shell call the click still passes on to the static control.
        case WM_LBUTTONDOWN: {
            HWND parent = GetParent(control);
            // A failing shell is not reported: the notice closes anyway.
            ShellExecuteA(parent ? parent : control, "open", data->address.c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        }
        default:
            break;
    }
    return CallWindowProcA(previous, control, message, wparam, lparam);
}

LRESULT CALLBACK ownerProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* data = static_cast<OwnerData*>(GetPropA(dialog, OWNER_PROPERTY));
    if (!data) return DefWindowProcA(dialog, message, wparam, lparam);
    const WNDPROC previous = data->previous;
    switch (message) {
        case WM_DESTROY:
            RemovePropA(dialog, OWNER_PROPERTY);
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            if (data->brush) DeleteObject(data->brush);
            if (data->font) DeleteObject(data->font);
            delete data;
            break;
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(wparam);
            auto control = reinterpret_cast<HWND>(lparam);
            // Other static controls get the dialog's usual colouring.
            if (!GetPropA(control, LINK_PROPERTY)) break;
            SetTextColor(dc, LINK_BLUE);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // Built once from the font in the dc at the first link paint: its height, weight, face
            // and character set are copied with underline added, and later links reuse it.
            if (!data->font) {
                LOGFONTA current{};
                GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof current, &current);
                LOGFONTA link{};
                link.lfHeight = current.lfHeight;
                link.lfWeight = current.lfWeight;
                link.lfItalic = current.lfItalic;
                link.lfUnderline = TRUE;
                link.lfStrikeOut = current.lfStrikeOut;
                link.lfCharSet = current.lfCharSet;
                link.lfOutPrecision = OUT_DEFAULT_PRECIS;
                link.lfClipPrecision = CLIP_DEFAULT_PRECIS;
                link.lfQuality = DEFAULT_QUALITY;
                link.lfPitchAndFamily = current.lfPitchAndFamily;
                std::memcpy(link.lfFaceName, current.lfFaceName, sizeof link.lfFaceName);
                // Ends the face name even when the copied one filled the whole field.
                link.lfFaceName[LF_FACESIZE - 1] = '\0';
                data->font = CreateFontIndirectA(&link);
            }
            if (data->font) SelectObject(dc, data->font);
            return reinterpret_cast<LRESULT>(data->brush);
        }
        default:
            break;
    }
    return CallWindowProcA(previous, dialog, message, wparam, lparam);
}

}  // namespace

void makeLink(HWND dialog, int controlId, const char* address) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) return;
    SetWindowTextA(control, address);
    // Already a link: only the address and text change, so the control is never subclassed twice.
    if (auto* data = static_cast<LinkData*>(GetPropA(control, LINK_PROPERTY))) {
        data->address = address;
    } else {
        auto* fresh = new LinkData{address, nullptr};
        fresh->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
        SetPropA(control, LINK_PROPERTY, fresh);
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(linkProc));
    }
    // One OwnerData per dialog, however many links it has.
    if (!GetPropA(dialog, OWNER_PROPERTY)) {
        auto* owner = new OwnerData{nullptr, nullptr, CreateSolidBrush(GetSysColor(COLOR_BTNFACE))};
        owner->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(dialog, GWLP_WNDPROC));
        SetPropA(dialog, OWNER_PROPERTY, owner);
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownerProc));
    }
}

}  // namespace svx::win32
