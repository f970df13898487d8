#pragma once
// A plug-in DLL as the player drives it: loaded, asked for its descriptor
// through the one export, given the host's windows and its own module
// handle, then init, messages, quit, unload.
//
// Threads: host thread only. Destruction quits a plug-in that was
// initialised and not quit (a failed assertion must not unload running
// code), then unloads it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StandInHost.h"

namespace svx::wintest {

class PluginLibrary {
public:
    // Loads the DLL; throws std::runtime_error when it cannot be loaded.
    explicit PluginLibrary(const std::string& dllPath);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    HMODULE module() const { return module_; }
    // The names in the DLL's export directory, read from the loaded image.
    std::vector<std::string> exportNames() const;
    // Calls the export (once) and returns the descriptor; null when the
    // export is missing or returns null.
    host::PluginDescriptor* descriptor();

    // Fills the descriptor's window and instance fields from `host`.
    void attach(const StandInHost& host);
    int init();
    void quit();
    std::intptr_t message(int message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0);
    // The message procedure's address, as the plug-in uses it for its user values.
    std::intptr_t messageProcValue() { return reinterpret_cast<std::intptr_t>(descriptor()->messageProc); }
    bool running() const { return running_; }
    // Quits if running, then frees the DLL.
    void unload();

private:
    HMODULE module_ = nullptr;
    host::PluginDescriptor* descriptor_ = nullptr;
    bool running_ = false;
};

// The folder of this executable, without a trailing backslash.
std::string playerFolder();
// Where the build puts the plug-in under test: <player folder>\Plugins\ml_vorov.dll.
std::string pluginPath();
// The node directory the plug-in derives from "...\winamp.exe": <player folder>\PLUGINS.
std::string nodeFolder();

// The threads of this process now (Toolhelp snapshot), each named by the
// module and address it started at ("msvcrt.dll@656dc620"; "?" when
// unknown), the main thread included.
std::vector<std::string> processThreads();

}  // namespace svx::wintest
