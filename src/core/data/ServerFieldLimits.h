#pragma once

// How long each field of a server may be, so that every stored server can be shown and connected to.
// The editor and the import both refuse longer values, and say so.
namespace ServerFieldLimits {
inline constexpr int HostName = 64;  // it names the connection file and the session window
inline constexpr int Account = 256;  // the longest user name a Windows logon takes
inline constexpr int Remark = 4000;
// The password's limit is the client's: RdpFile::MaxClientPasswordBytes bytes of UTF-8.
}  // namespace ServerFieldLimits
