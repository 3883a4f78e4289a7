#include "Unit1.h"

// Placeholder until batch acquisition is built.
void TForm1::ButtonGetPicUrlListClick(QObject*) {}
void TForm1::UrlDblClick(QObject*) {}
void TForm1::Button16Click(QObject*) {}
