#pragma once
// The process-wide count of open served files, for the backends of
// ServedFile. Any thread.
namespace svx::served_file_limit {

// Takes a place for one more open file; false when the limit is reached.
bool take();
// Gives back a place taken.
void give();

}  // namespace svx::served_file_limit
