// This computer's address on the local network, as the desktop shows it to
// the phone for a LAN pairing: the IPv4 address of a network interface that
// carries a default route (a route to 0.0.0.0), the first such interface in
// the system's own interface order.
//
// Reads the kernel's IPv4 route table (/proc/net/route) and the interface
// list (getifaddrs); safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessavon::sync {

// The names of the interfaces with an active default route, in the order of
// the route table's text (the header line skipped, lines that do not parse
// ignored).
std::vector<std::string> default_route_interfaces(std::string_view route_table);

// The address in dotted form ("192.168.1.20"). Error: "Keine
// Netzwerkverbindung gefunden — WLAN prüfen." when no interface qualifies.
Result<std::string> find_lan_ipv4_address();

}  // namespace tessavon::sync
