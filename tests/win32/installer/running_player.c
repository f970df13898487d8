/* Plays a running player for the installer suite: shows a window of the
 * player's main-window class, runs the command line given (the installer)
 * on the same desktop, and exits with its exit status. */
#include <windows.h>

int main(void) {
    WNDCLASSA wc = {0};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "Winamp v1.x";
    if (!RegisterClassA(&wc)) return 100;
    HWND w = CreateWindowA("Winamp v1.x", "Winamp", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL, wc.hInstance, NULL);
    if (!w) return 101;

    /* The command line after this program's own name. */
    char* args = GetCommandLineA();
    int quoted = *args == '"';
    for (++args; *args && (quoted ? *args != '"' : *args != ' '); ++args) {}
    if (*args == '"') ++args;
    while (*args == ' ') ++args;

    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, args, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 102;
    DWORD code = 103;
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    GetExitCodeProcess(pi.hProcess, &code);
    DestroyWindow(w);
    return (int)code;
}
