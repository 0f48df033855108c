#pragma once
#include <nglString.h>

namespace qb {

// The first IPv4 address of this computer's host name as dotted text, or
// "Could not retrieve IP address".
nglString GetLocalIPAddress();

}  // namespace qb
