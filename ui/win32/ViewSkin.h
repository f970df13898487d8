#pragma once
// The player's skin as the library view uses it: the functions the player
// may offer (colours, a message pre-handler, a border painter, resizing, a
// font), with plain fall-backs for those it does not. Window thread only.
#include <windows.h>

#include "HostWindows.h"

namespace svx::win32 {

// Whether a dialog procedure answers `message` through its return value
// (the colour requests' brush, ...) rather than DWLP_MSGRESULT.
bool dialogReturnsResultDirectly(UINT message);

// One control of the resize table; the player fills in the rectangle.
struct ResizeEntry {
    int controlId;
    int anchors;  // 0x1000 left, 0x0100 top, 0x0010 right, 0x0001 bottom follow the far side
    RECT rect;
};

class ViewSkin {
public:
    ViewSkin() = default;
    ~ViewSkin();
    ViewSkin(const ViewSkin&) = delete;
    ViewSkin& operator=(const ViewSkin&) = delete;

    // Asks the player for its functions and sets up resizing of `view`.
    void attach(const HostWindows& host, HWND view);
    // Reads the colours and the font again (after a skin change).
    void applyTo(HWND list);
    // The dialog's own pre-handler: a non-zero result ends the message.
    bool preHandle(HWND view, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
    void paintBorders(HWND view);
    void resize(HWND view);
    void drawButton(const DRAWITEMSTRUCT& item);
    // Colours for WM_CTLCOLOR*: sets the DC's colours, returns the brush.
    HBRUSH colourControl(HDC dc);

private:
    using ColourFunction = int (*)(int index);
    using PreHandler = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
    using BorderPainter = void (*)(HWND, int* entries, int count);
    using ResizeFunction = void (*)(HWND, ResizeEntry* table, int count);
    using FontFunction = HFONT (*)();

    COLORREF text() const;
    COLORREF background() const;

    ColourFunction colour_ = nullptr;
    PreHandler preHandler_ = nullptr;
    BorderPainter borderPainter_ = nullptr;
    ResizeFunction resizeSetUp_ = nullptr;
    ResizeFunction resizeApply_ = nullptr;
    FontFunction font_ = nullptr;
    HBRUSH brush_ = nullptr;
    ResizeEntry table_[9] = {};
    SIZE initialSize_{};  // our own resizing, when the player offers none
};

}  // namespace svx::win32
