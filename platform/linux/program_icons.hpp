// Program icons from desktop entries: the first entry under applications/ of the data folders
// ($XDG_DATA_HOME, then $XDG_DATA_DIRS) whose TryExec or Exec program is the executable (through
// PATH and symlinks), else whose file id or StartupWMClass is its stem; its Icon read from a file
// or from the icon theme at 32 px, as RGBA PNG. The folders are read from the environment at each
// call, so tests point them at fixtures.
#pragma once

#include <mutex>

#include "platform/icon.hpp"

namespace orvane::platform {

class DesktopEntryIcons final : public ProgramIcons {
public:
    std::optional<std::vector<uint8_t>> exe_icon_png(std::string_view path) override;
};

}  // namespace orvane::platform
