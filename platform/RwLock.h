#pragma once
// The read-write lock: many readers or one writer.
#include <mutex>
#include <shared_mutex>

namespace svx {
using RwLock = std::shared_mutex;
using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;
}  // namespace svx
