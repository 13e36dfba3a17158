/*
 * Finds the address by joining two kernel views: the route table's text is reduced to interface
 * names, then the interface list is walked for the first IPv4 entry bearing one of those names.
 * The parser works on text alone and makes no system calls. Each failure in the search, from an
 * unreadable table to no match, ends in the same error text.
 */
#include "sync/lan/lan_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "core/files.h"
#include "sync/lan/lan.h"

namespace tessavon::sync {

std::vector<std::string> default_route_interfaces(std::string_view route_table) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(route_table)};
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    unsigned long flag_bits = 0;
    try {
      // Throws on text that is not hex or does not fit, which drops this row and keeps the rest.
      flag_bits = std::stoul(flags, nullptr, 16);
    } catch (...) {
      continue;
    }
    // A row "wlan0 00000000 0101A8C0 0003" passes: 0x3 contains the RTF_UP bit (0x1).
    if (destination != "00000000" || (flag_bits & RTF_UP) == 0) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

Result<std::string> find_lan_ipv4_address() {
  const std::string none(kKeineNetzwerkverbindung);
  auto table = read_regular_file("/proc/net/route", 1 << 20);
  if (!table) return fail(none);
  const auto routed = default_route_interfaces(*table);
  if (routed.empty()) return fail(none);

  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(none);
  // Frees the whole list on every return below, so the result must be a copy.
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test comes before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (std::find(routed.begin(), routed.end(), a->ifa_name) == routed.end()) continue;
    char text[INET_ADDRSTRLEN] = {0};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::string(text);
  }
  return fail(none);
}

}  // namespace tessavon::sync
