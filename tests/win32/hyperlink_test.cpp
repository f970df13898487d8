// The link control of the out-of-date notice, built from the plug-in's own
// sources and run on the notice template inside the plug-in.
#include <windows.h>

#include "DialogShot.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "ui/win32/HyperLink.h"
#include "ui/win32/ProtocolNotice.h"

namespace svx::wintest {
namespace {

constexpr int LINK = 1030;

class HyperLinkTest : public PluginTest {};

// Looks at the open notice from inside its modal loop, then closes it with `close`.
struct NoticeLook {
    bool seen = false;
    std::string text;
    bool linkData = false, ownerData = false;
    LONG_PTR procAfterFirst = 0, procAfterSecond = 0, dialogProcAfterSecond = 0, dialogProcAfterFirst = 0;
    std::string textAfterSecond;
    LRESULT hitTest = 0;
    COLORREF colour = 0;
    HGDIOBJ firstFont = nullptr, secondFont = nullptr;
    bool brush = false;
};

TEST_F(HyperLinkTest, NoticeLinkIsMadeOnceAndAnyWayOutCloses) {
    load();
    struct Case {
        const char* what;
        WPARAM close;
    } cases[] = {
        {"OK", MAKEWPARAM(IDOK, BN_CLICKED)},
        {"Escape", MAKEWPARAM(IDCANCEL, 0)},
        {"a click on the link", MAKEWPARAM(LINK, STN_CLICKED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeLook look;
        TimerProbe probe(host.mainWindow(), [&] {
            for (HWND dialog : threadWindows("#32770")) {
                if (windowText(dialog) != "Protocol Out of Date!") continue;
                HWND link = GetDlgItem(dialog, LINK);
                look.seen = true;
                saveDialogShot(dialog, "protocol-out-of-date");
                look.text = windowText(link);
                look.linkData = GetPropA(link, "href_dat") != nullptr;
                look.ownerData = GetPropA(dialog, "href_dlg") != nullptr;
                look.procAfterFirst = GetWindowLongPtrA(link, GWLP_WNDPROC);
                look.dialogProcAfterFirst = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
                look.hitTest = SendMessageA(link, WM_NCHITTEST, 0, 0);

                // The colour request of the link, twice: blue, and one font.
                HDC dc = GetDC(link);
                for (HGDIOBJ* font : {&look.firstFont, &look.secondFont}) {
                    look.brush = SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(link)) != 0;
                    *font = GetCurrentObject(dc, OBJ_FONT);
                }
                look.colour = GetTextColor(dc);
                ReleaseDC(link, dc);

                // Made a link again: a new address, no second subclass (a link
                // procedure chained to itself would recurse on the next message).
                svx::win32::makeLink(dialog, LINK, "https://example.invalid/other");
                look.textAfterSecond = windowText(link);
                look.procAfterSecond = GetWindowLongPtrA(link, GWLP_WNDPROC);
                look.dialogProcAfterSecond = GetWindowLongPtrA(dialog, GWLP_WNDPROC);
                PostMessageA(dialog, WM_COMMAND, c.close, reinterpret_cast<LPARAM>(c.close == MAKEWPARAM(LINK, STN_CLICKED) ? link : nullptr));
                return true;
            }
            return false;
        });
        svx::win32::showProtocolOutOfDate(plugin->module(), host.mainWindow());
        ASSERT_TRUE(look.seen) << "no notice";
        EXPECT_EQ(look.text.rfind("https://", 0), 0u) << look.text;
        EXPECT_TRUE(look.linkData);
        EXPECT_TRUE(look.ownerData);
        EXPECT_EQ(look.hitTest, HTCLIENT);
        EXPECT_EQ(look.colour, 0xFF0000u);
        EXPECT_TRUE(look.brush);
        EXPECT_NE(look.firstFont, nullptr);
        EXPECT_EQ(look.firstFont, look.secondFont);
        EXPECT_EQ(look.textAfterSecond, "https://example.invalid/other");
        EXPECT_EQ(look.procAfterSecond, look.procAfterFirst);
        EXPECT_EQ(look.dialogProcAfterSecond, look.dialogProcAfterFirst);
        EXPECT_TRUE(threadWindows("#32770").empty()) << "the notice stayed open";
    }
}

}  // namespace
}  // namespace svx::wintest
