#pragma once
// The fixture of the plug-in suites: a stand-in host, an INI file of the
// test's own, a node directory emptied of an earlier test's files, and the
// plug-in under test loaded from the player's Plugins folder.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "PluginLibrary.h"
#include "StandInHost.h"

namespace svx::wintest {

using namespace std::chrono_literals;

// A fresh folder under the Windows temp folder, removed with its content.
class WinTempDir {
public:
    WinTempDir();
    ~WinTempDir();
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    // Writes a file and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Removes a folder and everything in it.
void removeTree(const std::string& path);
bool fileExists(const std::string& path);

// Where the build puts the plug-in's test build: <player folder>\faults\ml_vorov_faults.dll.
std::string faultPluginPath();

// A Unix path as Wine shows it (drive Z: is the Unix root).
std::string windowsPathOf(const std::string& unixPath);

class PluginTest : public ::testing::Test {
protected:
    // Empties the node directory (the DLL stays) and writes the INI with
    // friendlyname = the test's name, so a node can be told by its details.
    void SetUp() override;
    void TearDown() override;

    // Replaces the [SelvixShare] keys of the INI file.
    void writeSettings(const std::map<std::string, std::string>& keys);
    // A [SelvixShare] number of the INI file; -1 when absent.
    int settingNumber(const std::string& key) const;
    // Loads the plug-in and gives it the host's windows.
    void load();
    // Loads the test build of the plug-in, the one with the fault hook.
    void loadFaultBuild();
    // The fault hook of that build (FaultInjection.h): fail `operation` as
    // it begins (allocation 0) or at its Nth allocation; delay its start.
    void armFault(const char* operation, int allocation);
    void delayOperation(const char* operation, int ms);
    int faultsFired();
    // load() unless loaded, then init; expects init to return 0.
    void start();
    // The id of the root item "Selvix Vorov"; fails the test when there is none.
    int rootId();
    // As the player does: the item's view as a child of the library window,
    // filling it and shown; null when the plug-in gives none.
    HWND openView(int item);

    std::string friendlyName;
    WinTempDir temp;
    std::string ini;
    StandInHost host;  // outlives the plug-in, which may still send to it while quitting
    std::unique_ptr<PluginLibrary> plugin;
};

}  // namespace svx::wintest
