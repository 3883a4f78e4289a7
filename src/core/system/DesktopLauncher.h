#pragma once
// The program's launcher on the desktop: a freedesktop ".desktop" file that starts a given
// program in the program's own folder.
#include <optional>
#include <string>

// Writes the launcher LinkName + ".desktop" for the existing file TargetPath and returns true
// when it was saved.
//  - LinkName empty: the file name of TargetPath without its extension.
//  - SpecialFolder 0 or more: a folder of the user (0 is the desktop, see SpecialFolderPath);
//    LinkDir is then ignored.
//  - SpecialFolder below 0: the folder LinkDir (one trailing "/" is dropped); -1 with an empty
//    LinkDir means the desktop.
// A launcher of the same name is replaced. A missing target, a missing folder, a name that
// cannot be a file name or a launcher text (not UTF-8), or a failed write give false and leave
// the folder as it was.
bool CreateShortcut(const std::string& TargetPath, std::string LinkName, std::string LinkDir,
                    int SpecialFolder);

// The folder that a special-folder number stands for, or nothing for a number without a
// counterpart here. The numbers are the ones the Windows shell gives its folders:
//   0, 0x10  desktop: $XDG_DESKTOP_DIR, else the user-dirs file, else $HOME/Desktop
//   0x02     the applications menu ($XDG_DATA_HOME/applications)
//   0x05     documents
//   0x07     programs started at login ($XDG_CONFIG_HOME/autostart)
//   0x28     the home folder
// The folder is not checked for existence.
std::optional<std::string> SpecialFolderPath(int SpecialFolder);
