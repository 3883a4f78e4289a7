#include "Unit1.h"

// Placeholder until the download manager is built.
void TForm1::Button5Click(QObject*) {}
void TForm1::Button15Click(QObject*) {}
void TForm1::Button14Click(QObject*) {}
void TForm1::DownloadProgress(QObject*, int, int) {}
void TForm1::DownloadDone(QObject*, std::string, int) {}
void TForm1::Timer_CheckDownFileTimer(QObject*) {}
void TForm1::ListBox_DownloadClick(QObject*) {}
void TForm1::Button13Click(QObject*) {}
void TForm1::FileNameDblClick(QObject*) {}
void TForm1::Button2Click(QObject*) {}
