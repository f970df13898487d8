// The plug-in's only export and the three entries of its descriptor. No
// exception may reach the player: each entry is an exception boundary.
#include <windows.h>

#include "Boundary.h"
#include "FailureNotice.h"
#include "Plugin.h"

namespace {

using svx::GuardedOperation;
using svx::win32::Failure;
using svx::win32::guarded;
using svx::win32::guardedVoid;
using svx::win32::Plugin;

// The player's library window, owner of a notice about a failed message.
HWND libraryWindow();

void tellUser(const Failure& failure) { svx::win32::showFailureNotice(libraryWindow(), failure.words()); }

int pluginInit() {
    return guarded(GuardedOperation::NODE_START, 0, [] { return Plugin::instance().init(); }, tellUser);
}

void pluginQuit() {
    // Nothing is shown at quit: the failure is logged.
    guardedVoid(GuardedOperation::THREAD, [] { Plugin::instance().quit(); }, svx::win32::reportNothing);
}

std::intptr_t pluginMessage(int message, std::intptr_t param1, std::intptr_t param2, std::intptr_t param3) {
    return guarded(
        GuardedOperation::PLAYER_MESSAGE, std::intptr_t{0},
        [&] { return Plugin::instance().handleMessage(message, param1, param2, param3); }, tellUser);
}

svx::host::PluginDescriptor descriptor{svx::host::PLUGIN_HEADER_VERSION,
                                       "Selvix Vorov v0.67 (Protocol v0.943)",
                                       pluginInit,
                                       pluginQuit,
                                       pluginMessage,
                                       nullptr,
                                       nullptr,
                                       nullptr};

HWND libraryWindow() { return static_cast<HWND>(descriptor.libraryWindow); }

}  // namespace

extern "C" __declspec(dllexport) svx::host::PluginDescriptor* winampGetMediaLibraryPlugin() {
    guardedVoid(GuardedOperation::PLAYER_MESSAGE, [] { Plugin::instance().attach(descriptor); },
                svx::win32::reportNothing);
    return &descriptor;
}
