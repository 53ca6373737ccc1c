// Folders the engine asks the front end for. Without a front end the
// platform's standard places stand in.
#pragma once

#include <string>

namespace zarn {

/// The user's writable application-data folder: the front end's answer when
/// one is installed, else $XDG_DATA_HOME/zarn (an absolute XDG_DATA_HOME
/// only) or $HOME/.local/share/zarn (created when missing). 0 when a folder
/// is known, 1 when none is; `tried` (when given) receives the folder tried.
int gui_home_folder(std::string& folder, std::string* tried = nullptr);

}  // namespace zarn
