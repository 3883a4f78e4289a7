#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

// The translators in use, so that a second call replaces them instead of stacking more.
std::unique_ptr<QTranslator>& Installed(int Which) {
    static std::unique_ptr<QTranslator> translators[2];
    return translators[Which];
}

void Replace(int Which, std::unique_ptr<QTranslator> Translator) {
    std::unique_ptr<QTranslator>& slot = Installed(Which);
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot = std::move(Translator);
    if (slot)
        QCoreApplication::installTranslator(slot.get());
}

} // namespace

bool WantsEnglish(const QStringList& UiLanguages) {
    if (UiLanguages.isEmpty())
        return false;
    const QString first = UiLanguages.first();
    // "C" and "POSIX" are no language at all: the window as it is written.
    if (first.isEmpty() || first == u"C" || first == u"POSIX")
        return false;
    return QLocale(first).language() != QLocale::Chinese;
}

void InstallTranslations() {
    if (!WantsEnglish(QLocale::system().uiLanguages())) {
        Replace(0, nullptr);
        Replace(1, nullptr);
        return;
    }
    // Built into the program, so it cannot be missing.
    auto window = std::make_unique<QTranslator>();
    if (!window->load(QStringLiteral(":/i18n/galvora_en.qm")))
        qFatal("The English translation is missing from the program");
    Replace(0, std::move(window));
    // Qt's own strings are English already; its English file adds the plural forms. Without it
    // (the package of Qt's translations not installed) the dialogs read the same.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_en"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        Replace(1, std::move(qt));
    else
        Replace(1, nullptr);
}
