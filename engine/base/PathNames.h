// Helpers over file names, paths and database names (short strings).
//
// Paths use "/" inside the program; a "\" that reaches these helpers is
// taken as a delimiter too. ":" is the drive delimiter and "." the extension
// separator. Extensions and names compare without case.
#pragma once

#include <string>

namespace tarn {

// Every "\" replaced by "/".
std::string NormalizePathDelimiters(const std::string& path);
// Cuts Name before its last "."; with a non-empty Ext only when the text
// from that "." on equals Ext. Unchanged when the last "." lies in a folder
// name or there is none.
std::string RemoveFileExtension(const std::string& name, const std::string& ext = {});
// Trims Name; an extension equal to OldExt becomes NewExt, otherwise NewExt
// is appended.
std::string ReplaceOrAppendFileExt(const std::string& name, const std::string& oldExt, const std::string& newExt);
// Trims; appends "/" unless empty or already ending with a delimiter.
std::string EnsureTrailingBackslash(const std::string& path);
// Trim, then remove one delimiter (or every one) at that end.
std::string RemoveTrailingBackslash(const std::string& path);
std::string RemoveLeadingBackslash(const std::string& path);
std::string RemoveTrailingBackslashes(const std::string& path);
std::string RemoveLeadingBackslashes(const std::string& path);
std::string RemoveOuterBackslashes(const std::string& path);
// True when Name holds ":" or a delimiter: a folder path, not a database name.
bool IsPathName(const std::string& name);
// True for "Memory" in any case, with or without delimiters around it: the
// in-memory database.
bool IsMemoryDirectoryName(const std::string& name);
// The file part of Path (after the last delimiter or ":"), without Ext.
std::string ExtractBareFileName(const std::string& path, const std::string& ext = {});

}  // namespace tarn
