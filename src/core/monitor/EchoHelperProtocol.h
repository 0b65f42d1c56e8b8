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
//                                                                  a unicast address, over a limit
//                                                                  below, or the send failed)
// Addresses are 4 bytes (IPv4) or 16 (IPv6), in network order. The helper ends when the program
// closes its end.
//
// Whoever starts the helper gets no more than ping gives an ordinary user, sized for a sweep (which
// sends one request of 40 bytes of data to each address, 10,000 servers within a fraction of a
// second): at most one request per destination every MinIntervalMs, at most MaxPerSecond requests in
// any second, at most MaxPayload bytes of data after the echo header. A reply is handed back only
// when its source, identifier, sequence and data are those of a request that still waits for it
// (ReplyWaitMs), and only once.
#include <cstddef>

namespace EchoHelperProtocol {

constexpr char Ready = 'R';
constexpr char Unavailable = 'N';
constexpr char Send = 'S';
constexpr char Reply = 'P';
constexpr char Refused = 'F';

// The longest ICMP message either side passes on: an echo of a full Ethernet frame.
constexpr std::size_t MaxMessage = 1500;
// The data an echo request may carry after its 8-byte header (identifier, sequence).
constexpr std::size_t MaxPayload = 64;
constexpr int MinIntervalMs = 100;
constexpr int MaxPerSecond = 20000;
constexpr int ReplyWaitMs = 1000;

}  // namespace EchoHelperProtocol
