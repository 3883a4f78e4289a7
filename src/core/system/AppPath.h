#pragma once
// The program's folder with a final "/": where the blacklist lives and where the save path
// starts. Empty until the window's creation sets it.
#include <string>

extern std::string AppPath;

// The folder of the running executable with a final "/". Tests point it elsewhere with
// OverrideExecutableFolder so that a window never writes beside the test binary.
std::string ExecutableFolder();
void OverrideExecutableFolder(std::string Folder);
