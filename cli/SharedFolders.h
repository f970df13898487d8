#pragma once
// The folders a node shares: named on the command line (--share, one or
// more), or else by the "share" lines of the settings file's [SelvixShare]
// section, so that a service needs no command line. The plug-in never reads
// the key: its library comes from the player.
#include <atomic>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "library/FolderScan.h"

namespace svx {

inline constexpr const char* SHARE_KEY = "share";

// Every "share=FOLDER" of the section, in file order, as the profile reader
// would read the value (blanks around it and matching quotes dropped) but
// without its 254-byte cut: a cut path would share another folder. Throws
// std::invalid_argument naming the line for an empty value or a folder that
// is not an absolute path (a service's working folder is "/"). Pure; any
// thread.
std::vector<std::string> sharedFoldersInSettings(const std::string& text);

// Without --share, fills o.shareDirs from the settings file. Throws
// std::invalid_argument when no folder is named at all (a usage error), and
// CommandError for a settings file that cannot be read, is unfit (as the
// node would refuse it) or names a folder wrongly.
void takeSharedFoldersFromSettings(ServeOptions& o);

// Walks every folder as scanFolder does and joins the results: one entry per
// path however the folders overlap, sorted as scanFolder sorts. One folder
// is scanFolder itself. The root failed when any shared folder could not be
// read. Thread of the caller.
FolderScan scanFolders(const std::vector<std::string>& dirs, const std::atomic<bool>* stop = nullptr,
                       const FolderOpener& open = {});

// The folders as a log or status line names them: "a", "a, b".
std::string folderListText(const std::vector<std::string>& dirs);

}  // namespace svx
