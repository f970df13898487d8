/*
 * Loads a plug-in DLL with LoadLibraryA and looks up its descriptor through the single named
 * export, calling that export only until it returns a descriptor and keeping that pointer until
 * unload. attach() writes the host's two windows and the DLL's own module handle into the
 * descriptor; init(), message() and quit() then call through it. A running_ flag ties init to quit
 * so that quit reaches the plug-in at most once per init, including from unload() and the
 * destructor. Free functions derive the player, plug-in and node paths from this executable's
 * location and name every thread of the process by the module it started in.
 */
#include "PluginLibrary.h"

#include <tlhelp32.h>

#include <cstdio>
#include <stdexcept>

namespace svx::wintest {

PluginLibrary::PluginLibrary(const std::string& dllPath) {
    module_ = LoadLibraryA(dllPath.c_str());
    // A constructor that throws leaves no object, so the destructor's unload() never runs for a
    // DLL that failed to load.
    if (!module_)
        throw std::runtime_error("LoadLibrary(" + dllPath + ") failed: error " + std::to_string(GetLastError()));
}

PluginLibrary::~PluginLibrary() { unload(); }

std::vector<std::string> PluginLibrary::exportNames() const {
    std::vector<std::string> names;
    // The headers are read straight from the mapped image, so after unload() the list is empty.
    if (!module_) return names;
    auto* base = reinterpret_cast<const unsigned char*>(module_);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset from the image base to the NT headers; every later address is a
    // relative address added to the same base.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A DLL with no exports has an empty export directory entry and yields an empty list.
    if (dir.VirtualAddress == 0 || dir.Size == 0) return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // AddressOfNames holds NumberOfNames relative addresses, each of a NUL-terminated name.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    // Exports by ordinal alone have no name; count them so that they show too.
    for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i) names.emplace_back("#ordinal");
    return names;
}

host::PluginDescriptor* PluginLibrary::descriptor() {
    // Once the export has returned a descriptor, it is never called again; while the export is
    // missing or returns null, descriptor_ stays null and each call looks it up once more.
    if (descriptor_ || !module_) return descriptor_;
    auto get = reinterpret_cast<host::GetPluginFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, host::PLUGIN_EXPORT_NAME)));
    if (get) descriptor_ = get();
    return descriptor_;
}

void PluginLibrary::attach(const StandInHost& host) {
    host::PluginDescriptor* d = descriptor();
    if (!d) throw std::runtime_error("the plug-in has no descriptor");
    d->mainWindow = host.mainWindow();
    d->libraryWindow = host.libraryWindow();
    // The plug-in gets the DLL's own module handle, not the executable's.
    d->instance = module_;
}

int PluginLibrary::init() {
    // Set before init, so a later quit() or unload() calls the plug-in's quit whatever init
    // returned.
    running_ = true;
    return descriptor()->init();
}

void PluginLibrary::quit() {
    // The flag is cleared before the call, so a second quit, as from unload() in the destructor,
    // does nothing.
    if (!running_) return;
    running_ = false;
    descriptor()->quit();
}

std::intptr_t PluginLibrary::message(int message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3) {
    return descriptor()->messageProc(message, p1, p2, p3);
}

// quit() comes before FreeLibrary so that the plug-in's quit runs while its code is still mapped;
// the cached descriptor points into the freed image, so it is dropped too.
void PluginLibrary::unload() {
    quit();
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    descriptor_ = nullptr;
}

std::string playerFolder() {
    char path[MAX_PATH] = {};
    // A null module gives the executable's own path; the folder is everything before its last
    // backslash, as "C:\P\player.exe" gives "C:\P".
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

std::string pluginPath() { return playerFolder() + "\\Plugins\\ml_vorov.dll"; }

std::string nodeFolder() { return playerFolder() + "\\PLUGINS"; }

namespace {

// The module holding a thread's start address, from ntdll's thread query.
std::string startModuleOf(DWORD threadId) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    // NtQueryInformationThread is looked up by name in ntdll; the static resolves it once per
    // process.
    static auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    constexpr int THREAD_START_ADDRESS = 9;  // ThreadQuerySetWin32StartAddress
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    // "?" also when the thread has ended between the snapshot and OpenThread.
    if (!thread || !query) return "?";
    void* start = nullptr;
    LONG status = query(thread, THREAD_START_ADDRESS, &start, sizeof(start), nullptr);
    CloseHandle(thread);
    HMODULE module = nullptr;
    char name[MAX_PATH] = {};
    // FROM_ADDRESS finds the module containing the start address; UNCHANGED_REFCOUNT means no
    // FreeLibrary is owed for the handle.
    if (status != 0 ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(start), &module) ||
        !GetModuleFileNameA(module, name, MAX_PATH))
        return "?";
    std::string path = name;
    char at[32];
    std::snprintf(at, sizeof at, "@%p", start);
    // The result is the file name after the last backslash plus "@" and the start address.
    return path.substr(path.find_last_of('\\') + 1) + at;
}

}  // namespace

std::vector<std::string> processThreads() {
    std::vector<std::string> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The thread snapshot covers every process, so only this process's threads are kept.
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.push_back(startModuleOf(entry.th32ThreadID));
    }
    CloseHandle(snapshot);
    return threads;
}

}  // namespace svx::wintest
