/*
 * Formats a node's address and decimal port as its key.
 */
#include "data/NodeRecord.h"

namespace svx {

std::string NodeRecord::describeNode() const { return ipToString(address) + ":" + std::to_string(port); }

}  // namespace svx
