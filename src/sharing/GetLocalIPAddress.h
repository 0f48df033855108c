#pragma once
#include <nglString.h>

namespace qb {

// An IPv4 address of this computer that a phone can be pointed at, as dotted text: the first
// address of the host name that is no loopback, in the resolver's order; else the first address
// of an interface that is up and no loopback; else "Could not retrieve IP address".
nglString GetLocalIPAddress();

}  // namespace qb
