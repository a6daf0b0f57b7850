#pragma once
// A disk that is nearly full, for the program's file writes: replacements are counted, and those
// larger than the room left fail as the system would (ENOSPC). Removed with the object.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/filewrite.h"

class NearlyFullDisk {
  public:
    explicit NearlyFullDisk(std::size_t room) {
        appcore::SetWriteFailureHook([this, room](const std::string&, std::string_view text) {
            ++replacements;
            return text.size() > room ? ENOSPC : 0;
        });
    }
    ~NearlyFullDisk() { appcore::SetWriteFailureHook(nullptr); }
    NearlyFullDisk(const NearlyFullDisk&) = delete;
    NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;

    int replacements = 0;
};
