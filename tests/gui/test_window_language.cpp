// The window in the desktop's language. The same program runs under an English, a Chinese and a
// C locale (tests/CMakeLists.txt): English shows no Chinese character and cuts no text off;
// Chinese and C show the window exactly as it is written. The texts of a window made before
// any translator was installed are the reference for both.
#include "PicturePreview.h"
#include "ReasonText.h"
#include "RecordingShell.h"
#include "StatusPanel.h"
#include "Translations.h"
#include "Unit1.h"
#include "system/AppPath.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

// GALVORA_TEST_LANG names the locale the program runs under, in place of the caller's: set
// before the application reads the locale, with nothing else of the caller's left to outrank it.
[[maybe_unused]] const bool LocaleChosen = [] {
    const char* chosen = std::getenv("GALVORA_TEST_LANG");
    if (!chosen)
        return false;
    for (const char* outranking : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        ::unsetenv(outranking);
    ::setenv("LANG", chosen, 1);
    return true;
}();

bool HasChinese(const QString& Text) {
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// A name for a control that has none: its class and place among its parent's children.
QString NameOf(const QObject* Object) {
    if (!Object->objectName().isEmpty())
        return Object->objectName();
    const QObject* parent = Object->parent();
    const qsizetype index = parent ? parent->children().indexOf(Object) : 0;
    return (parent ? NameOf(parent) : QString()) + QLatin1Char('/') +
           QString::fromLatin1(Object->metaObject()->className()) + QString::number(index);
}

// Every text Top and its children show, keyed by the control and the kind of text.
std::map<QString, QString> ShownTexts(const QWidget& Top) {
    std::map<QString, QString> texts;
    const auto put = [&](const QObject* Object, const char* Kind, const QString& Text) {
        if (!Text.isEmpty())
            texts[NameOf(Object) + QLatin1Char('.') + QLatin1String(Kind)] = Text;
    };
    QList<const QWidget*> widgets{&Top};
    for (const QWidget* w : Top.findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : widgets) {
        if (w->isWindow())
            put(w, "title", w->windowTitle());
        put(w, "tooltip", w->toolTip());
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            put(w, "text", b->text());
        if (auto* l = qobject_cast<const QLabel*>(w))
            put(w, "text", l->text());
        if (auto* g = qobject_cast<const QGroupBox*>(w))
            put(w, "text", g->title());
        if (auto* e = qobject_cast<const QLineEdit*>(w))
            put(w, "text", e->text());
        if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
            put(w, "text", m->toPlainText());
        if (auto* s = qobject_cast<const QSpinBox*>(w))
            put(w, "text", s->prefix() + QLatin1Char('|') + s->suffix());
        if (auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                put(t->widget(i), "tab", t->tabText(i));
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                put(w, "item", c->itemText(i));
        if (auto* p = dynamic_cast<const StatusPanel*>(w))
            put(w, "text", p->text());
        if (auto* menu = qobject_cast<const QMenu*>(w))
            for (const QAction* a : menu->actions())
                put(a, "text", a->text());
    }
    return texts;
}

// The room a control's text has, against the width the text takes in the control's font.
// Empty for a control whose text the test does not measure.
struct Room {
    int Needed = 0;
    int Has = 0;
};

std::optional<Room> RoomOf(const QWidget* W) {
    const QFontMetrics metrics = W->fontMetrics();
    if (auto* b = qobject_cast<const QAbstractButton*>(W)) {
        if (b->text().isEmpty())
            return std::nullopt;
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        const bool check = qobject_cast<const QCheckBox*>(W) != nullptr;
        const bool radio = qobject_cast<const QRadioButton*>(W) != nullptr;
        const QStyle::SubElement element = check   ? QStyle::SE_CheckBoxContents
                                           : radio ? QStyle::SE_RadioButtonContents
                                                   : QStyle::SE_PushButtonContents;
        const QRect contents = W->style()->subElementRect(element, &option, W);
        return Room{metrics.horizontalAdvance(b->text()), contents.width()};
    }
    if (auto* l = qobject_cast<const QLabel*>(W)) {
        if (l->text().isEmpty())
            return std::nullopt;
        // A label of one line, or as many lines as it has.
        int widest = 0;
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return Room{widest, l->contentsRect().width()};
    }
    if (auto* g = qobject_cast<const QGroupBox*>(W)) {
        if (g->title().isEmpty())
            return std::nullopt;
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            W->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, W);
        return Room{label.left() + metrics.horizontalAdvance(g->title()), g->width()};
    }
    if (auto* s = qobject_cast<const QSpinBox*>(W)) {
        const QString widest = s->prefix() + QString::number(s->maximum()) + s->suffix();
        const QLineEdit* edit = s->findChild<QLineEdit*>();
        return Room{metrics.horizontalAdvance(widest), edit ? edit->width() : s->width()};
    }
    return std::nullopt;
}

// The shown siblings W lies over, by name.
std::set<QString> Covered(const QWidget* W) {
    std::set<QString> covered;
    if (!W->parentWidget())
        return covered;
    for (const QWidget* other :
         W->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != W && other->isVisible() && other->geometry().intersects(W->geometry()))
            covered.insert(NameOf(other));
    return covered;
}

// A window with every page laid out once and the album options open.
std::unique_ptr<TForm1> ShownWindow() {
    auto form = std::make_unique<TForm1>();
    form->show();
    for (int i = form->PageControl1->count() - 1; i >= 0; --i) {
        form->PageControl1->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
    }
    form->Button_DuoYe->click();
    QCoreApplication::sendPostedEvents();
    return form;
}

class WindowLanguageTest : public ::testing::Test {
protected:
    // What a window shows before any translator is installed: the texts as written.
    static void SetUpTestSuite() {
        static QTemporaryDir folder;
        OverrideExecutableFolder(folder.path().toStdString());
        ScopedRecordingShell recorder;
        const std::unique_ptr<TForm1> form = ShownWindow();
        written = new std::map<QString, QString>(ShownTexts(*form));
        writtenCover = new std::map<QString, std::set<QString>>;
        for (const QWidget* w : form->findChildren<QWidget*>())
            if (w->isVisible())
                (*writtenCover)[NameOf(w)] = Covered(w);
        PicturePreview preview({}, nullptr);
        writtenPreview = new std::map<QString, QString>(ShownTexts(preview));
        InstallTranslations();
    }
    static void TearDownTestSuite() {
        delete written;
        delete writtenCover;
        delete writtenPreview;
    }

    static bool English() { return WantsEnglish(QLocale::system().uiLanguages()); }

    static std::map<QString, QString>* written;
    static std::map<QString, std::set<QString>>* writtenCover;
    static std::map<QString, QString>* writtenPreview;
    ScopedRecordingShell recorder;
};

std::map<QString, QString>* WindowLanguageTest::written = nullptr;
std::map<QString, std::set<QString>>* WindowLanguageTest::writtenCover = nullptr;
std::map<QString, QString>* WindowLanguageTest::writtenPreview = nullptr;

TEST(WantsEnglish, FollowsTheFirstLanguageOfTheDesktop) {
    const struct {
        QStringList languages;
        bool english;
    } cases[] = {
        {{}, false},
        {{"C"}, false},
        {{"POSIX"}, false},
        {{"zh-CN", "zh-Hans-CN", "zh"}, false},
        {{"zh-TW"}, false},
        {{"zh"}, false},
        {{"en-US", "en-Latn-US", "en"}, true},
        {{"de-DE", "zh-CN"}, true},
        {{"zh-CN", "en-US"}, false},
        {{"fr"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WantsEnglish(c.languages), c.english) << c.languages.join(u',').toStdString();
}

TEST_F(WindowLanguageTest, ChineseOrNoLanguageShowsTheWindowAsWritten) {
    if (English())
        GTEST_SKIP() << "an English desktop";
    const std::unique_ptr<TForm1> form = ShownWindow();
    EXPECT_EQ(ShownTexts(*form), *written);
    PicturePreview preview({}, nullptr);
    EXPECT_EQ(ShownTexts(preview), *writtenPreview);
    // Spot checks against the design, byte for byte.
    EXPECT_EQ(form->GroupBox2->title(), QStringLiteral("工作模式"));
    EXPECT_EQ(form->ButtonGetPicUrlList->text(), QStringLiteral("批量获取"));
    EXPECT_EQ(form->PageControl1->tabText(3), QStringLiteral("软件更新"));
    EXPECT_EQ(ReasonText("cut short after 10 of 20 bytes"),
              QStringLiteral("传输中断: 收到 10 / 20 字节"));
}

TEST_F(WindowLanguageTest, EnglishShowsNoChineseText) {
    if (!English())
        GTEST_SKIP() << "a Chinese desktop or none";
    const std::unique_ptr<TForm1> form = ShownWindow();
    const std::map<QString, QString> texts = ShownTexts(*form);
    // Every text of the written window has its English one.
    for (const auto& [key, text] : *written)
        EXPECT_TRUE(texts.count(key)) << key.toStdString();
    PicturePreview preview({}, nullptr);
    const std::map<QString, QString> previewTexts = ShownTexts(preview);
    for (const std::map<QString, QString>* shown : {&texts, &previewTexts})
        for (const auto& [key, text] : *shown)
            EXPECT_FALSE(HasChinese(text)) << key.toStdString() << ": " << text.toStdString();
}

TEST_F(WindowLanguageTest, EnglishMessagesAndStatusTexts) {
    if (!English())
        GTEST_SKIP() << "a Chinese desktop or none";
    const std::unique_ptr<TForm1> form = ShownWindow();
    const struct {
        const char* what;
        std::function<void()> act;
        QString message;
    } cases[] = {
        {"import an empty processed list", [&] { form->Button5->click(); },
         QStringLiteral("The processed list must not be empty.")},
        {"download without a folder name",
         [&] {
             form->FileName->clear();
             form->Button14->click();
         },
         QStringLiteral("The folder name must not be empty.")},
        {"batch read in manual mode",
         [&] {
             form->RadioButton2->setChecked(true);
             form->ButtonGetPicUrlList->click();
         },
         QStringLiteral("Please choose batch mode.")},
        {"batch read without an address",
         [&] {
             form->RadioButton1->setChecked(true);
             form->Url->clear();
             form->ButtonGetPicUrlList->click();
         },
         QStringLiteral("Please enter a page address.")},
        {"another type, none typed", [&] { form->Button12->click(); },
         QStringLiteral("Please enter another picture extension, e.g. gif")},
    };
    for (const auto& c : cases) {
        recorder.shell.clear();
        c.act();
        ASSERT_EQ(recorder.shell.messages.size(), 1u) << c.what;
        EXPECT_EQ(recorder.shell.messages[0], c.message) << c.what;
    }
}

// The window's English words for a reason of the core are the core's own words again.
TEST_F(WindowLanguageTest, EnglishReasonsReadAsTheCoreSaysThem) {
    if (!English())
        GTEST_SKIP() << "a Chinese desktop or none";
    const char* const reasons[] = {
        "cancelled",
        "timed out",
        "TLS certificate not trusted",
        "cut short after 10 of 20 bytes",
        "cut short after 7 bytes",
        "timed out after 3 tries, server asks to wait 20 s",
        "connection refused after 2 tries",
        "cannot read the cookies /tmp/c.txt: No such file or directory",
        "unusable length 12x",
        "cannot write the resume journal: Disk quota exceeded",
        "/a/b.jpg is smaller than 100x100",
        "same file name as http://a/b.jpg",
        "no browser found: install the package chromium (or name one in GALVORA_BROWSER)",
        "the browser did not start: timed out",
        "the page left the web for file:///etc",
        "the browser sent a message of more than 64 MiB",
        "bad pattern at column 4: range goes backwards",
        "the pattern gives more than 10000 addresses",
        "a step is a number: [first-last:step]",
        "unclosed [",
        "empty list {}",
        "HTTP 404",
    };
    for (const char* reason : reasons)
        EXPECT_EQ(ReasonText(reason).toLower(), QString::fromUtf8(reason).toLower()) << reason;
}

// Every button, label, check box, group title and spin box text fits its control, the bold
// album button too, and a control that grew lies over nothing it did not lie over in Chinese.
TEST_F(WindowLanguageTest, EnglishTextsFitTheirControls) {
    if (!English())
        GTEST_SKIP() << "a Chinese desktop or none";
    const std::unique_ptr<TForm1> form = ShownWindow();
    form->CheckBox_ZiDongFanYe->setChecked(true); // the album button in bold
    const auto check = [&](const QWidget& Top) {
        for (const QWidget* w : Top.findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            if (const std::optional<Room> room = RoomOf(w)) {
                EXPECT_LE(room->Needed, room->Has) << NameOf(w).toStdString();
            }
            const auto before = writtenCover->find(NameOf(w));
            if (before == writtenCover->end())
                continue;
            for (const QString& other : Covered(w))
                EXPECT_TRUE(before->second.count(other))
                    << NameOf(w).toStdString() << " now lies over " << other.toStdString();
        }
    };
    for (int i = 0; i < form->PageControl1->count(); ++i) {
        form->PageControl1->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
        check(*form);
    }
    // The tabs side by side within the page control.
    const QTabBar* tabs = form->PageControl1->tabBar();
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), form->PageControl1->width());

    PicturePreview preview({}, nullptr);
    preview.show();
    QCoreApplication::sendPostedEvents();
    check(preview);
}

} // namespace
