// What sits beside the executable (settings, log, browser files, report templates) and the one
// log file that every session and the card-terminal client append to.
#pragma once

#include <string>
#include <string_view>

// The running executable's absolute, canonical path; empty when the system cannot give it.
std::string GetAppFileName();
// The executable's folder, ending in "/".
std::string GetAppDir();
// "cgi/" below the executable's folder, or "cgi/1579_<name>/" for a non-empty name.
std::string GetFrameworkDir(std::string_view name);
// The executable's path with its extension (from the file name's last dot) replaced, or appended
// when the file name has no dot.
std::string GetAppFileNameExt(std::string_view ext);
std::string GetIniFileName();
std::string GetLogFileName();

// Appends "date TAB time TAB text" + CR LF to the log file. Never fails the caller.
void WriteLogLine(std::string_view text);
// The card-terminal client's own form: "date TAB text" + CR LF, same file, same rules.
void WriteTerminalLogLine(std::string_view text);

namespace appfiles {
// Appends one already formatted line (CR LF is added) to `fileName`, whole, under the process-wide
// lock, converted to the log's character set. Failures are swallowed.
void AppendLine(const std::string& fileName, std::string_view line);
// The character set the log is stored in: the codeset of the process's locale; a plain "C"/"POSIX"
// locale, or one that is not installed, counts as UTF-8.
const std::string& LogCharset();
// Converts UTF-8 text to `charset`, replacing what it cannot hold by "?". UTF-8 passes unchanged.
std::string ToCharset(std::string_view utf8, const std::string& charset);
// Tests run the file helpers against a path of their own choosing; empty restores the real one.
void OverrideAppFileName(const std::string& path);
}  // namespace appfiles
