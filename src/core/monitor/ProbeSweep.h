#pragma once
#include <QList>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

// A failure of a socket under a sweep.
class SocketError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One server to probe: its address or host name as stored, and its port.
struct ProbeTarget
{
    QString Host;
    quint16 Port = 0;
};

// What became of one target.
struct ProbeOutcome
{
    enum Kind
    {
        Echo,         // an ICMP echo reply came: RoundTripMs
        Connected,    // no echo, a TCP connection to the port was made
        Disconnected  // neither; also a name that cannot be resolved
    };
    int Index = -1;  // into the targets
    Kind What = Disconnected;
    quint32 RoundTripMs = 0;
};

// Probes many servers at once: one ICMP echo request each (identifier = low 16 bits of the process
// id, sequence = the port, payload = the host text cut to PayloadBytes), waiting EchoWaitMs for
// the reply; for those without one, a non-blocking TCP connect to the port, waiting ConnectWaitMs.
// One ICMP socket per address family for the whole sweep (raw when permitted, else the datagram
// socket, else the raw socket of the echo helper program, else none: then every target goes to TCP
// at once); replies count only from the probed address with the identifier, sequence and echoed
// data of its request. Through the echo helper, which sends one request per address every 100 ms and
// at most 20,000 a second, the servers of one address share one request, and those it refuses go to
// TCP. Names are looked up on
// threads of their own, so that a slow lookup holds up no other target. What is in flight is
// bounded so that the sweep works within the process's descriptor limit.
class ProbeSweep
{
public:
    // The kinds of ICMP socket a sweep may use, a combination.
    enum SocketKind
    {
        RawSocket = 1,
        DatagramSocket = 2,
        EchoHelperSocket = 4  // the raw socket of the echo helper program (lanzhou-echo)
    };
    // Which kinds sweeps of this process may try; by default all. Tests narrow it to reach the fallbacks.
    static void SetAllowedSockets(int kinds);
    static int AllowedSockets();

    struct Options
    {
        int EchoWaitMs = 200;
        int ConnectWaitMs = 300;
        int LookupWaitMs = 2000;  // a name not looked up by then counts as unreachable
        int PayloadBytes = 32;
        int BatchMs = 40;      // outcomes are handed on at most this often (and at the end)
        int MaxInFlight = 0;   // open TCP connects at once; 0: from the descriptor limit
        int SocketKinds = -1;  // which ICMP sockets to try; -1: AllowedSockets()
    };
    // Receives outcomes in batches, on the sweeping thread; also called with an empty batch every
    // BatchMs, so that the receiver can decide that the sweep is no longer wanted.
    using Deliver = std::function<void(std::vector<ProbeOutcome>&& batch)>;
    // Asked between steps (at least every 10 ms): true ends the sweep at once, outcomes unsent.
    using StopRequested = std::function<bool()>;

    // Probes every target; returns when each has its outcome or stop says so. Throws
    // SocketError when an ICMP socket that could be opened fails.
    static void Run(const QList<ProbeTarget>& targets, const Options& options, const StopRequested& stop,
                    const Deliver& deliver);

    // The echo helper program that sweeps start when they may open no ICMP socket of their own; by
    // default (and after setting an empty path) the one installed with this program.
    static void SetEchoHelperProgram(const QString& program);
    static QString EchoHelperProgram();

    // The number of connects that may be in flight at once under the descriptor limit `openFiles`.
    static int InFlightFor(long openFiles);
};

// Raises the soft limit of open files to the hard limit (a desktop session often starts with 1024),
// so that a sweep can keep more connects in flight. Returns the soft limit in force afterwards.
long RaiseOpenFileLimit();
