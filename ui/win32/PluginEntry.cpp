// The plug-in's only export and the three entries of its descriptor. No
// exception may reach the player.
#include <windows.h>

#include <exception>

#include "Plugin.h"

namespace {

using svx::win32::Plugin;

int pluginInit() {
    try {
        return Plugin::instance().init();
    } catch (...) {
        return 0;
    }
}

void pluginQuit() {
    try {
        Plugin::instance().quit();
    } catch (...) {
    }
}

std::intptr_t pluginMessage(int message, std::intptr_t param1, std::intptr_t param2, std::intptr_t param3) {
    try {
        return Plugin::instance().handleMessage(message, param1, param2, param3);
    } catch (...) {
        return 0;
    }
}

svx::host::PluginDescriptor descriptor{svx::host::PLUGIN_HEADER_VERSION,
                                       "Selvix Vorov v0.67 (Protocol v0.943)",
                                       pluginInit,
                                       pluginQuit,
                                       pluginMessage,
                                       nullptr,
                                       nullptr,
                                       nullptr};

}  // namespace

extern "C" __declspec(dllexport) svx::host::PluginDescriptor* winampGetMediaLibraryPlugin() {
    Plugin::instance().attach(descriptor);
    return &descriptor;
}
