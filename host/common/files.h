// Whole files and folders, as the commands use them: small text files read
// and written in one piece, folder trees copied and removed.
#pragma once

#include <string>

namespace qvf::host {

// Reads a whole file of at most 16 MB ("-": standard input, which must not be
// a console); false with a one-line reason.
bool readWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Creates or replaces the file with `text`; false with GetLastError set.
bool writeTextFile(const std::wstring& path, const std::string& text);

// The folder with a trailing backslash.
std::wstring withSlash(const std::wstring& folder);

// Copies the files and folders under `from` into the folder `to` (both with
// or without a trailing backslash), replacing files of the same name.
bool copyFolderInto(const std::wstring& from, const std::wstring& to, std::string* error);

// Removes a folder (given with its trailing backslash) with everything in it,
// read-only files included; what cannot be removed stays.
void removeFolder(const std::wstring& folder);

// Removes a file, read-only or not.
void removeFile(const std::wstring& path);

}  // namespace qvf::host
