// The exit codes of qvf-host, for every command.
#pragma once

namespace qvf::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;      // failure while frames flow (check: a check failed)
inline constexpr int kExitBadUse = 2;         // bad arguments, files or plug-in, found before Init
inline constexpr int kExitCrash = 3;          // the plug-in crashed
inline constexpr int kExitInterrupted = 130;  // as a shell reports a command ended by SIGINT

}  // namespace qvf::host
