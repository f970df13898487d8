/*
 * Binds the library view to the player's skin functions, fetched by number through the host, and
 * falls back to plain drawing and its own resizing where a function is absent. attach must run
 * first. It fills the function pointers and the nine-entry resize table, whose rectangles are
 * filled either by the player's set-up function or by attach itself in client coordinates. resize
 * later moves controls by the table's anchors. applyTo and colourControl share one background
 * brush that the object owns and deletes, and drawButton paints owner-drawn buttons with it.
 */
#include "ViewSkin.h"

#include <commctrl.h>

#include <iterator>

namespace svx::win32 {

namespace {

// Control ids with their anchors, ids matching resource.h where shown (1006 search, 1031 list,
// 1016 play, 1001 status). For example, the list at 0x0011 grows right and down with the view, and
// play at 0x0101 keeps its size and follows the bottom.
constexpr ResizeEntry RESIZE_TABLE[9] = {
    {1006, 0x0010, {}}, {1031, 0x0011, {}}, {1028, 0x0011, {}}, {1018, 0x1111, {}}, {1016, 0x0101, {}},
    {1019, 0x0101, {}}, {1014, 0x1111, {}}, {1001, 0x0111, {}}, {1029, 0x1111, {}},
};

// Numbers under which the host hands out each skin function through LIB_SKIN_FUNCTION.
constexpr WPARAM SKIN_COLOUR = 1;
constexpr WPARAM SKIN_PRE_HANDLER = 2;
constexpr WPARAM SKIN_BORDER_PAINTER = 3;
constexpr WPARAM SKIN_RESIZE_SET_UP = 32;
constexpr WPARAM SKIN_RESIZE_APPLY = 33;
constexpr WPARAM SKIN_FONT = 66;

template <class F>
F skinFunction(const HostWindows& host, WPARAM number) {
    // Every user of these pointers below checks for null before calling.
    return reinterpret_cast<F>(host.request(host::LIB_SKIN_FUNCTION, number));
}

}  // namespace

bool dialogReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

// The brush is the only GDI object this class creates; the player's font is not deleted here.
ViewSkin::~ViewSkin() {
    if (brush_) DeleteObject(brush_);
}

void ViewSkin::attach(const HostWindows& host, HWND view) {
    colour_ = skinFunction<ColourFunction>(host, SKIN_COLOUR);
    preHandler_ = skinFunction<PreHandler>(host, SKIN_PRE_HANDLER);
    borderPainter_ = skinFunction<BorderPainter>(host, SKIN_BORDER_PAINTER);
    resizeSetUp_ = skinFunction<ResizeFunction>(host, SKIN_RESIZE_SET_UP);
    resizeApply_ = skinFunction<ResizeFunction>(host, SKIN_RESIZE_APPLY);
    font_ = skinFunction<FontFunction>(host, SKIN_FONT);

    // The player's set-up fills in the rectangles of this copy, and the constant table stays as it
    // is.
    std::copy(std::begin(RESIZE_TABLE), std::end(RESIZE_TABLE), table_);
    if (resizeSetUp_) {
        resizeSetUp_(view, table_, 9);
        // With the player's set-up, initialSize_ and our own rectangles stay empty, and resize
        // leaves the work to the player.
        return;
    }
    // Without the player's helpers the view keeps its layout itself: each
    // control's rectangle as laid out, to be moved by the anchors.
    RECT client{};
    GetClientRect(view, &client);
    initialSize_ = {client.right, client.bottom};
    for (ResizeEntry& e : table_) {
        HWND control = GetDlgItem(view, e.controlId);
        if (!control) continue;
        GetWindowRect(control, &e.rect);
        // Two points: the screen rectangle becomes the view's client coordinates, the base that
        // resize offsets from.
        MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&e.rect), 2);
    }
}

// Index 1 asks for the text colour and index 0 for the background; without the player the view is
// white on black.
COLORREF ViewSkin::text() const { return colour_ ? static_cast<COLORREF>(colour_(1)) : RGB(255, 255, 255); }
COLORREF ViewSkin::background() const { return colour_ ? static_cast<COLORREF>(colour_(0)) : RGB(0, 0, 0); }

void ViewSkin::applyTo(HWND list) {
    // The old brush goes before one of the current background is made, so a skin change leaves one
    // brush alive.
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(background());
    ListView_SetTextColor(list, text());
    ListView_SetBkColor(list, background());
    ListView_SetTextBkColor(list, background());
    if (font_) {
        // FALSE: the list is not redrawn here; the InvalidateRect below repaints it once.
        if (HFONT font = font_()) SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    InvalidateRect(list, nullptr, TRUE);
}

bool ViewSkin::preHandle(HWND view, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (!preHandler_) return false;
    result = preHandler_(view, message, wparam, lparam);
    // Only a non-zero answer ends the message, so a player answering 0 lets the view handle it.
    return result != 0;
}

void ViewSkin::paintBorders(HWND view) {
    if (!borderPainter_) return;
    // The search box and the list, each id with 0x10000 set.
    int entries[] = {0x10000 | 1006, 0x10000 | 1031};
    borderPainter_(view, entries, 2);
}

void ViewSkin::resize(HWND view) {
    if (resizeApply_) {
        resizeApply_(view, table_, 9);
        return;
    }
    // The player set up the table but offers no apply: nothing moves, since our own rectangles
    // were never taken.
    if (resizeSetUp_) return;
    RECT client{};
    GetClientRect(view, &client);
    // A view grown from 400x300 to 500x350 gives dx 100 and dy 50. The list at 0x0011 then keeps
    // its left and top and gains 100 in width and 50 in height.
    const int dx = client.right - initialSize_.cx;
    const int dy = client.bottom - initialSize_.cy;
    for (const ResizeEntry& e : table_) {
        HWND control = GetDlgItem(view, e.controlId);
        if (!control) continue;
        RECT r = e.rect;
        if (e.anchors & 0x1000) r.left += dx;
        if (e.anchors & 0x0100) r.top += dy;
        if (e.anchors & 0x0010) r.right += dx;
        if (e.anchors & 0x0001) r.bottom += dy;
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(view, nullptr, TRUE);
}

void ViewSkin::drawButton(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    // Before applyTo or colourControl has made the brush, buttons are filled with the stock black
    // brush.
    FillRect(dc, &r, brush_ ? brush_ : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawEdge(dc, &r, (item.itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    char label[64] = {};
    // A label longer than 63 characters is cut to fit the buffer.
    GetWindowTextA(item.hwndItem, label, sizeof label);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text());
    DrawTextA(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        InflateRect(&r, -3, -3);
        DrawFocusRect(dc, &r);
    }
}

HBRUSH ViewSkin::colourControl(HDC dc) {
    SetTextColor(dc, text());
    SetBkColor(dc, background());
    // The brush is made once and returned for every control; applyTo replaces it when the colours
    // change.
    if (!brush_) brush_ = CreateSolidBrush(background());
    return brush_;
}

}  // namespace svx::win32
