#pragma once
// The control of ConnectionManager:1 for a server that only sends: the
// protocols its tracks are served in, and the one connection (0) every
// stream shares, as a server without PrepareForConnection has.
//
// Pure; any thread.
#include "dlna/ContentDirectory.h"
#include "dlna/SoapRequest.h"

namespace svx {

ControlAnswer connectionManagerControl(const SoapRequest& request);

}  // namespace svx
