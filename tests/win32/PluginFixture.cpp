#include "PluginFixture.h"

#include <atomic>
#include <stdexcept>

#include "HostNet.h"

namespace svx::wintest {

WinTempDir::WinTempDir() {
    static std::atomic<int> serial{0};
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::string(base) + "svx-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount()) + "-" + std::to_string(serial++);
        if (CreateDirectoryA(path_.c_str(), nullptr)) return;
    }
    throw std::runtime_error("no temporary folder under " + std::string(base));
}

WinTempDir::~WinTempDir() { removeTree(path_); }

std::string WinTempDir::write(const std::string& name, const std::string& bytes) const {
    std::string p = file(name);
    writeFileBytes(p, bytes);
    return p;
}

void removeTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string windowsPathOf(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

void PluginTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    friendlyName = std::string(info->test_suite_name()) + " " + info->name();
    ini = temp.file("player.ini");
    host.setSettingsFile(ini);
    writeSettings({{"friendlyname", friendlyName}});

    // Wine file names ignore case: this is the build's "Plugins" folder, where the DLL lives.
    std::string nodeDir = nodeFolder();
    CreateDirectoryA(nodeDir.c_str(), nullptr);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((nodeDir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".dll") == 0) continue;
            DeleteFileA((nodeDir + "\\" + name).c_str());
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
}

void PluginTest::TearDown() {
    if (plugin) plugin->unload();
    plugin.reset();
}

void PluginTest::writeSettings(const std::map<std::string, std::string>& keys) {
    WritePrivateProfileStringA("SelvixShare", nullptr, nullptr, ini.c_str());
    for (const auto& [key, value] : keys) WritePrivateProfileStringA("SelvixShare", key.c_str(), value.c_str(), ini.c_str());
}

int PluginTest::settingNumber(const std::string& key) const {
    return static_cast<int>(GetPrivateProfileIntA("SelvixShare", key.c_str(), -1, ini.c_str()));
}

void PluginTest::load() {
    plugin = std::make_unique<PluginLibrary>(pluginPath());
    plugin->attach(host);
}

void PluginTest::start() {
    if (!plugin) load();
    EXPECT_EQ(plugin->init(), 0);
}

std::string faultPluginPath() { return playerFolder() + "\\faults\\ml_vorov_faults.dll"; }

void PluginTest::loadFaultBuild() {
    plugin = std::make_unique<PluginLibrary>(faultPluginPath());
    plugin->attach(host);
}

namespace {
template <class F>
F faultExport(PluginLibrary& plugin, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(plugin.module(), name)));
    if (!f) throw std::runtime_error(std::string("the plug-in has no ") + name + ": not the test build");
    return f;
}
}  // namespace

void PluginTest::armFault(const char* operation, int allocation) {
    faultExport<void (*)(const char*, int)>(*plugin, "svxArmFault")(operation, allocation);
}

void PluginTest::delayOperation(const char* operation, int ms) {
    faultExport<void (*)(const char*, int)>(*plugin, "svxDelayFault")(operation, ms);
}

int PluginTest::faultsFired() { return faultExport<int (*)()>(*plugin, "svxFaultsFired")(); }

HWND PluginTest::openView(int item) {
    HWND v = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, item, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    if (!v) return nullptr;
    RECT client;
    GetClientRect(host.libraryWindow(), &client);
    MoveWindow(v, 0, 0, client.right, client.bottom, TRUE);
    ShowWindow(v, SW_SHOW);
    return v;
}

int PluginTest::rootId() {
    std::optional<int> id = host.findTreeItem("Selvix Vorov", 0);
    EXPECT_TRUE(id) << "no root item";
    return id.value_or(-1);
}

}  // namespace svx::wintest
