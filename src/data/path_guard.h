#pragma once
// Confines the paths that formulas and templates hand to file functions
// (OPEN, NET_USE, FILE, index names, pictures of templates) to the
// installation's folders: the table, program, backup and work folders that the
// settings name (CDRV1 to CDRV4; the pictures live in the table folder). A
// template is a text file that whoever may write the table folder can edit,
// and it runs with the rights of every operator who prints it, so it must not
// reach any other file of the machine.
//
// A path is allowed when, made absolute and with "." and ".." taken out and
// every symbolic link of its existing part followed, it lies inside one of the
// folders (taken the same way). Anything else (an absolute path elsewhere, a
// ".." that leaves the folders, a link that points out of them, a control
// byte) is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

class MemVars;

// The host path of `stored` (as resolvePath gives it) when it lies inside one
// of `storedFolders` (stored folder texts such as ".\WORK\"); nothing when it
// does not. Empty folder texts are skipped.
std::optional<std::string> confinePath(std::string_view stored, const std::vector<std::string>& storedFolders);

// The installation's folders as the settings name them now.
std::vector<std::string> installationFolders(const MemVars& vars);

}  // namespace wb
