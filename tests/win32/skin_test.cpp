// A skinned player: the view takes the skin's functions, and it is drawn in
// the skin's colours: the dialog and its status line with the brush the
// skin's message pre-handler answers with, the list in colour 0.
#include <windows.h>

#include <commctrl.h>

#include "DialogShot.h"
#include "PluginFixture.h"

namespace svx::wintest {
namespace {

constexpr int LIST = 1031;
constexpr int STATUS = 1001;

// The colour on screen at a point of `window`'s client area.
COLORREF pixelAt(HWND window, POINT client) {
    ClientToScreen(window, &client);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, client.x, client.y);
    ReleaseDC(nullptr, screen);
    return c;
}

std::string hex(COLORREF c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// A point of the view's own surface, under none of its controls.
std::optional<POINT> bareSpot(HWND view) {
    RECT client;
    GetClientRect(view, &client);
    for (int y = client.bottom - 3; y > client.top; y -= 2) {
        for (int x = 3; x < client.right; x += 7) {
            POINT p{x, y};
            if (ChildWindowFromPointEx(view, p, CWP_SKIPINVISIBLE) == view) return p;
        }
    }
    return std::nullopt;
}

class SkinTest : public PluginTest {};

TEST_F(SkinTest, TheViewIsDrawnInTheSkinsColours) {
    host.enableSkin(true);
    host.show();
    start();
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, rootId(), reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    RECT area;
    GetClientRect(host.libraryWindow(), &area);
    MoveWindow(view, 0, 0, area.right, area.bottom, TRUE);
    ShowWindow(view, SW_SHOW);
    RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    StandInHost::pumpFor(400ms);

    const SkinRecord& skin = StandInHost::skin();
    EXPECT_GE(skin.functionAsks, 6);  // 1, 2, 3, 32, 33, 66
    EXPECT_GE(skin.resizeSetUps, 1);
    EXPECT_GE(skin.resizeApplies, 1);  // the move above
    EXPECT_GE(skin.fontAsks, 1);
    EXPECT_GE(skin.borderPaints, 1);
    ASSERT_FALSE(skin.skinnedLists.empty());
    EXPECT_EQ(skin.skinnedLists.back(), GetDlgItem(view, LIST));
    EXPECT_GT(skin.colourRequestsAnswered, 0);

    // The dialog's own surface and the status line: the pre-handler's brush.
    auto bare = bareSpot(view);
    ASSERT_TRUE(bare) << "every point of the view is under a control";
    EXPECT_EQ(hex(pixelAt(view, *bare)), hex(SKIN_DIALOG)) << "at " << bare->x << "," << bare->y;
    HWND status = GetDlgItem(view, STATUS);
    RECT s;
    GetClientRect(status, &s);
    EXPECT_EQ(hex(pixelAt(status, {s.right - 2, s.bottom / 2})), hex(SKIN_DIALOG));
    // The empty list: colour 0.
    HWND list = GetDlgItem(view, LIST);
    RECT l;
    GetClientRect(list, &l);
    EXPECT_EQ(hex(pixelAt(list, {l.right / 2, l.bottom - 4})), hex(SKIN_BACKGROUND));
    EXPECT_EQ(ListView_GetTextColor(list), SKIN_TEXT);

    saveDialogShot(view, "skinned-view");
    const auto releasedBefore = skin.releasedHandles.size();
    DestroyWindow(view);
    EXPECT_EQ(skin.releasedHandles.size(), releasedBefore + 1);  // the list view's skin handle goes back
    host.enableSkin(false);
}

}  // namespace
}  // namespace svx::wintest
