#pragma once
// The window's language. The window's own texts are written in Chinese and stay the source
// texts; a desktop whose first language is another one (QLocale::system().uiLanguages(), so
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG as usual) gets the English translation, and Qt's own
// English strings for its standard dialogs. Chinese, "C", "POSIX" or no locale at all leave the
// window as it is written.
#include <QStringList>

// Installs the translators the desktop's language asks for into the application, in place of
// any this installed before. Called once the application exists and before a window is made.
void InstallTranslations();

// Whether a desktop whose languages are UiLanguages (first the preferred one) gets the English
// window.
bool WantsEnglish(const QStringList& UiLanguages);
