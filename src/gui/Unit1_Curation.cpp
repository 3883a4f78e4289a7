#include "Unit1.h"

// Placeholder until the type filter and the blacklist are built.
void TForm1::Button18Click(QObject*) {}
void TForm1::Button6Click(QObject*) {}
void TForm1::Button7Click(QObject*) {}
void TForm1::Button8Click(QObject*) {}
void TForm1::Button9Click(QObject*) {}
void TForm1::Button10Click(QObject*) {}
void TForm1::Button11Click(QObject*) {}
void TForm1::Button12Click(QObject*) {}
void TForm1::N1Click(QObject*) {}
void TForm1::N4Click(QObject*) {}
void TForm1::N5Click(QObject*) {}
void TForm1::N8Click(QObject*) {}
void TForm1::N2Click(QObject*) {}
void TForm1::N6Click(QObject*) {}
void TForm1::N3Click(QObject*) {}
void TForm1::Button1Click(QObject*) {}
void TForm1::LoadBlacklist() {}
void TForm1::SaveBlacklist() {}
