#pragma once
// What the program and its echo helper (lanzhou-echo) say to each other. Plain C++: the helper is
// built without Qt.
//
// The helper is started with one argument, "4" or "6" (the address family), and the program's end
// of a SOCK_SEQPACKET socket pair as its standard input; one message is one packet:
//   helper → program   Ready                            its raw socket is open, its capabilities gone
//   helper → program   Unavailable, errno (int, native order)   no raw socket; the helper ends
//   program → helper   Send, address, ICMP echo request
//   helper → program   Reply, source address, ICMP echo reply (no IP header)
//   helper → program   Refused, address, the request as it came   not sent (not an echo request, not
//                                                                  a unicast address, or the send failed)
// Addresses are 4 bytes (IPv4) or 16 (IPv6), in network order. The helper ends when the program
// closes its end.
#include <cstddef>

namespace EchoHelperProtocol {

constexpr char Ready = 'R';
constexpr char Unavailable = 'N';
constexpr char Send = 'S';
constexpr char Reply = 'P';
constexpr char Refused = 'F';

// The longest ICMP message either side passes on: an echo of a full Ethernet frame.
constexpr std::size_t MaxMessage = 1500;
// Distinct address and identifier pairs one helper sends to; more are refused.
constexpr std::size_t MaxDestinations = 1 << 18;

}  // namespace EchoHelperProtocol
