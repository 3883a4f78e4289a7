// The main window as the user first sees it: the control tree, the design geometry and its
// behaviour on resize, menus, timer, fixed texts, the start state, the error guard and exit.
#include "RecordingShell.h"
#include "SplitterBar.h"
#include "Unit1.h"
#include "WindowPlacement.h"
#include "system/AppPath.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {} // namespace

// GoogleTest looks for PrintTo by argument-dependent lookup in the namespace of the printed type.
// Qt's types are global, so these four overloads stand outside the unnamed namespace; inside it, a
// failed comparison would not find them and would print in the library's default form.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
void PrintTo(const QPoint& p, std::ostream* os) {
    *os << p.x() << "," << p.y();
}
void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}
// The quotes make an empty text and trailing blanks visible in a failure message. toStdString
// gives UTF-8, so Chinese captions stay readable.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Gives each test a window of its own, with a temporary folder in place of the program's and a
// recording shell in place of the real one. Members are destroyed in reverse order, so the window
// goes before the recorder and the folder it works with; TearDown ends it even earlier.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Must come before the window is created, which takes the folder over at that point:
        // StartState finds it in SavePath. The path is passed without a final slash, and
        // StartState expects AppPath to have one.
        OverrideExecutableFolder(folder.path().toStdString());
        form = std::make_unique<TForm1>();
        form->show();
        ShowEveryPage();
    }
    void TearDown() override { form.reset(); }

    // Pages that were never shown have not been laid out yet.
    void ShowEveryPage() {
        // Counts down so that page 0 is made current last, which leaves the first page in front,
        // as at the start. sendPostedEvents delivers the waiting layout requests at once, so each
        // page has its geometry before the next one replaces it.
        for (int i = form->PageControl1->count() - 1; i >= 0; --i) {
            form->PageControl1->setCurrentIndex(i);
            QCoreApplication::sendPostedEvents();
        }
    }

    // Searches the window's whole tree, not just its direct children. The result is null when the
    // name is missing or the widget is not a W, so tests that ask for a particular class also
    // check the class.
    template <class W = QWidget> W* Child(const char* Name) const {
        return form->findChild<W*>(QString::fromLatin1(Name));
    }

    QTemporaryDir folder;
    ScopedRecordingShell recorder;
    std::unique_ptr<TForm1> form;
};

// Qt has no caption common to these classes, so each one is tried in turn; QAbstractButton covers
// push buttons, radio buttons and check boxes. Other kinds give a null string, which compares
// equal to "", so the table uses nullptr for their captions.
QString CaptionOf(const QObject* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

// One row of the design table. An empty caption is still checked, unlike nullptr. A geometry of {}
// is a QRect of width and height 0, which isNull reports; it marks controls whose size depends on
// the font or which are checked in another test.
struct Control {
    const char* name;
    const char* kind;
    const char* parent;
    const char* caption; // nullptr: not checked
    QRect geometry;      // null: not checked
};

// Positions from the design, in the parent's client area at the design window size.
const Control Controls[] = {
    {"Panel1", "QFrame", "Form1Client", nullptr, {0, 0, 693, 108}},
    {"Image1", "QLabel", "Panel1", nullptr, {1, 1, 656, 106}},
    {"Image2", "QLabel", "Panel1", nullptr, {657, 1, 35, 106}},
    {"Label3", "QLabel", "Panel1", "版本:", {543, 7, 30, 12}},
    {"Edit_Ver", "QLineEdit", "Panel1", "1.2.2010.10.24", {577, 6, 107, 18}},
    {"PageControl1", "QTabWidget", "Form1Client", nullptr, {0, 108, 693, 490}},
    {"GroupBox1", "QGroupBox", "TabSheet2", "", {}},
    {"GroupBox2", "QGroupBox", "GroupBox1", "工作模式", {2, 14, 689, 66}},
    {"RadioButton1", "QRadioButton", "GroupBox2", "批量获取", {8, 19, 73, 17}},
    {"Label1", "QLabel", "GroupBox2", "网页链接", {}},
    {"Url", "QLineEdit", "GroupBox2", "http://", {144, 17, 369, 20}},
    {"ButtonGetPicUrlList", "QPushButton", "GroupBox2", "批量获取", {520, 13, 65, 25}},
    {"Button16", "QPushButton", "GroupBox2", "粘贴", {592, 13, 65, 25}},
    {"RadioButton2",
     "QRadioButton",
     "GroupBox2",
     "手动获取  鼠标右键复制图片链接，软件自动从剪切板嗅探图片地址",
     {8, 44, 455, 17}}, // the design's 505, narrowed to its text for "多页" after it
    {"Button_DuoYe", "QPushButton", "GroupBox2", "多页", {469, 41, 44, 22}},
    {"GroupBox3", "QGroupBox", "GroupBox1", "[预处理]图片列表", {2, 80, 689, 113}},
    {"Memo1", "QPlainTextEdit", "GroupBox3", nullptr, {2, 14, 685, 97}},
    {"ListBox_imglist", "QListWidget", "GroupBox3", nullptr, {2, 14, 685, 97}},
    {"Splitter2", "SplitterBar", "GroupBox1", nullptr, {2, 193, 689, 3}},
    {"GroupBox5", "QGroupBox", "GroupBox1", "图片筛选", {2, 196, 689, 44}},
    {"Button18", "QPushButton", "GroupBox5", "清空", {8, 14, 41, 25}},
    {"Button6", "QPushButton", "GroupBox5", "全部", {56, 14, 41, 25}},
    {"Button7", "QPushButton", "GroupBox5", "gif", {104, 14, 41, 25}},
    {"Button8", "QPushButton", "GroupBox5", "jpg", {152, 14, 41, 25}},
    {"Button9", "QPushButton", "GroupBox5", "jpeg", {200, 14, 41, 25}},
    {"Button10", "QPushButton", "GroupBox5", "png", {248, 14, 41, 25}},
    {"Button11", "QPushButton", "GroupBox5", "bmp", {296, 14, 41, 25}},
    {"Button12", "QPushButton", "GroupBox5", "其他", {344, 14, 41, 25}},
    {"ComboBox_imgtype", "QComboBox", "GroupBox5", nullptr, {400, 16, 73, 20}},
    {"Label2", "QLabel", "GroupBox5", "如:gif或.gif", {}},
    {"GroupBox4", "QGroupBox", "GroupBox1", "[已处理]图片列表", {2, 240, 689, 189}},
    {"Memo2", "QPlainTextEdit", "GroupBox4", nullptr, {2, 14, 685, 173}},
    {"Panel3", "QFrame", "GroupBox1", nullptr, {2, 429, 689, 35}},
    {"Button5", "QPushButton", "Panel3", "导入下载列表 ->", {457, 4, 101, 25}},
    {"Button15", "QPushButton", "Panel3", "查看下载列表 ->", {568, 4, 101, 25}},
    {"GroupBox8", "QGroupBox", "TabSheet5", "", {}},
    {"GroupBox9", "QGroupBox", "GroupBox8", "下载列表", {}},
    {"ListBox_Download", "QListWidget", "GroupBox9", nullptr, {}},
    {"Splitter1", "SplitterBar", "GroupBox9", nullptr, {}},
    {"Memo3", "QPlainTextEdit", "GroupBox9", nullptr, {}},
    {"GroupBox11", "QGroupBox", "GroupBox8", "下载进度", {2, 335, 689, 40}},
    {"Label9",
     "QLabel",
     "GroupBox11",
     "需要下载:          KB 已经下载:          KB",
     {16, 17, 258, 12}},
    {"Edit_DownLoadSize_B", "QLineEdit", "GroupBox11", "", {71, 12, 56, 21}},
    {"Edit_DownLoadSize_A", "QLineEdit", "GroupBox11", "", {203, 12, 56, 21}},
    {"DownLoadProgressBar", "QProgressBar", "GroupBox11", nullptr, {288, 12, 381, 22}},
    {"GroupBox10", "QGroupBox", "GroupBox8", "图片保存路径", {2, 375, 689, 44}},
    {"SavePath", "QLineEdit", "GroupBox10", nullptr, {8, 15, 321, 20}},
    {"Button13", "QPushButton", "GroupBox10", "...", {339, 13, 28, 22}},
    {"Label4", "QLabel", "GroupBox10", "新建文件夹:", {}},
    {"FileName", "QLineEdit", "GroupBox10", "文件夹名称", {442, 15, 167, 20}},
    {"Button2", "QPushButton", "GroupBox10", "查看", {614, 13, 49, 22}},
    {"Panel4", "QFrame", "GroupBox8", nullptr, {2, 419, 689, 45}},
    {"Button14", "QPushButton", "Panel4", "开始下载", {8, 8, 75, 25}},
    {"CheckBox_QiangZhiXiaZai",
     "QCheckBox",
     "Panel4",
     "强制下载(图片链接无扩展名的情况下使用)",
     {104, 14, 257, 17}},
    {"GroupBox6", "QGroupBox", "TabSheet3", "", {}},
    {"GroupBox7", "QGroupBox", "GroupBox6", "图片地址黑名单", {2, 14, 689, 339}},
    {"ListBox_imgheimingdan", "QListWidget", "GroupBox7", nullptr, {}},
    {"GroupBox13", "QGroupBox", "GroupBox6", "", {2, 353, 689, 56}},
    {"Button1", "QPushButton", "GroupBox13", "清空列表", {8, 16, 75, 25}},
    {"GroupBox12", "QGroupBox", "TabSheet1", "", {}},
    {"Memo4", "QPlainTextEdit", "GroupBox12", nullptr, {2, 14, 689, 155}},
    {"Panel2", "QFrame", "Form1Client", nullptr, {0, 598, 693, 40}},
    {"Label5", "QLabel", "Panel2", "Norvale www.norvale.example", {}},
    {"Label8", "QLabel", "Panel2", "你提意见,我改进", {}},
    {"Button4", "QPushButton", "Panel2", "退出", {360, 4, 75, 25}},
    {"Button17", "QPushButton", "Panel2", "在线版", {440, 4, 75, 25}},
    {"Button3", "QPushButton", "Panel2", "软件更新", {520, 4, 75, 25}},
    {"Button_About", "QPushButton", "Panel2", "关于我们", {600, 4, 75, 25}},
    {"StatusBar1", "QStatusBar", "TForm1", nullptr, {0, 638, 693, 19}},
};

// A missing control or parent ends the test at once, because the lines after it use the pointer.
// Other differences are collected, so one run can list several wrong controls, each named by the
// trace.
TEST_F(WindowTest, ControlTreeMatchesTheDesign) {
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    // The docked parts add up to this height: Panel1 108, PageControl1 490, Panel2 40 and the
    // status bar 19 make 657.
    EXPECT_EQ(form->size(), QSize(693, 657));
    for (const Control& c : Controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = Child(c.name);
        ASSERT_NE(w, nullptr);
        // inherits also accepts a class derived from the one named, so a control may be replaced
        // by a subclass without a change to the table.
        EXPECT_TRUE(w->inherits(c.kind)) << w->metaObject()->className();
        ASSERT_NE(w->parentWidget(), nullptr);
        const QString parent = QString::fromLatin1(c.parent);
        // The parent may be given by object name or by class. StatusBar1 needs the second way: its
        // row says TForm1, while the window's object name is Form1.
        EXPECT_TRUE(w->parentWidget()->objectName() == parent ||
                    w->parentWidget()->inherits(c.parent))
            << w->parentWidget()->objectName().toStdString();
        if (c.caption) {
            EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.caption));
        }
        if (!c.geometry.isNull()) {
            // geometry() is relative to the parent widget, so moving a group box does not upset
            // the rows of the controls inside it.
            EXPECT_EQ(w->geometry(), c.geometry);
        }
    }
    // Auto-sized labels keep their design corner.
    const std::pair<const char*, QPoint> corners[] = {{"Label1", {88, 21}},
                                                      {"Label2", {475, 20}},
                                                      {"Label4", {376, 18}},
                                                      {"Label5", {24, 11}},
                                                      {"Label8", {224, 12}}};
    // Only the corner is compared here, since the width and height of these labels follow from the
    // font and the text.
    for (const auto& [name, corner] : corners)
        EXPECT_EQ(Child(name)->pos(), corner) << name;
}

TEST_F(WindowTest, DownloadListGivesTheMemoItsHeightBelowTheSplitter) {
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. Hence the + 1 below
    // for a neighbour that touches it without a gap.
    const QRect list = Child("ListBox_Download")->geometry();
    const QRect splitter = Child("Splitter1")->geometry();
    const QRect memo = Child("Memo3")->geometry();
    EXPECT_EQ(memo.height(), 89);
    EXPECT_EQ(splitter.height(), 3);
    EXPECT_EQ(splitter.top(), list.bottom() + 1);
    EXPECT_EQ(memo.top(), splitter.bottom() + 1);
    // The box's last row is height - 1, so a memo that ends at height - 3 leaves two rows free for
    // the box's lower edge.
    EXPECT_EQ(memo.bottom(), Child("GroupBox9")->height() - 3);
}

TEST_F(WindowTest, PagesInOrderWithTheFirstShownAtStart) {
    // The fixture has already gone through the pages and put the first one in front itself. A
    // fresh window shows which page it chooses on its own. The new window is built before the old
    // one is destroyed, so two exist for a moment.
    form = std::make_unique<TForm1>();
    const char* const tabs[][2] = {{"TabSheet2", "图片获取"},
                                   {"TabSheet5", "下载列表"},
                                   {"TabSheet3", "图片黑名单"},
                                   {"TabSheet1", "软件更新"}};
    // The loop uses widget(i) without a check, and that is null for a page that does not exist, so
    // a wrong count has to end the test here.
    ASSERT_EQ(form->PageControl1->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->PageControl1->widget(i)->objectName(), QString::fromLatin1(tabs[i][0]));
        EXPECT_EQ(form->PageControl1->tabText(i), QString::fromUtf8(tabs[i][1]));
    }
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
}

TEST_F(WindowTest, ResizeKeepsRightAnchoredControlsAtTheirDistanceToTheRight) {
    // The window grows by 200 in width and 100 in height. A right-anchored control moves by the
    // full 200, as Label3 from 543 to 743, and one docked at the bottom by the full 100, as Panel2
    // from 598 to 698.
    form->resize(693 + 200, 657 + 100);
    QCoreApplication::sendPostedEvents();
    // Hidden pages do not take the new size until they are shown, so they are gone through again
    // before positions are read.
    ShowEveryPage();
    struct Moved {
        const char* name;
        QPoint at;
    };
    const Moved expected[] = {
        {"Label3", {743, 7}},
        {"Edit_Ver", {777, 6}},
        {"Button5", {657, 4}},
        {"Button15", {768, 4}},
        {"Label8", {424, 12}},
        {"Button4", {560, 4}},
        {"Button3", {720, 4}},
        {"Button_About", {800, 4}},
        // Left-anchored ones stay.
        {"Button17", {440, 4}},
        {"Url", {144, 17}},
        {"Button16", {592, 13}},
        {"Label5", {24, 11}},
        {"Button2", {614, 13}},
        {"Button14", {8, 8}},
        // Docked ones follow their edge.
        {"Panel2", {0, 698}},
        {"Panel3", {2, 529}},
        {"GroupBox13", {2, 353}},
    };
    for (const Moved& m : expected)
        EXPECT_EQ(Child(m.name)->pos(), m.at) << m.name;
    // Image2 starts at x = 657 and leaves one pixel at the right edge of the panel: 893 - 657 - 1
    // = 235, against 35 at the design size.
    EXPECT_EQ(Child("Image2")->width(), 893 - 658) << "the banner strip stretches";
    EXPECT_EQ(Child("GroupBox4")->height(), 189 + 100) << "the processed list takes the height";
    // The memo under the splitter keeps its height, so the extra 100 pixels on this page have to
    // go to the list above it.
    EXPECT_EQ(Child("Memo3")->height(), 89);
    EXPECT_EQ(Child("Memo4")->size(), QSize(889, 155));
}

// Centred on the free part of its screen; on a screen smaller than the window (a small one, or
// one scaled up: 1280x800 at twice the size leaves 640x400) the title bar stays within reach.
TEST_F(WindowTest, OpensCentredWithItsTitleBarOnTheScreen) {
    struct Case {
        const char* what;
        QRect area;
        QPoint corner;
    };
    // The size with the window's frame: 8 wider and 27 higher than the 693 x 657 inside. Half of
    // the space left over is put before the window, rounded down: (1920 - 701) / 2 gives 609 and
    // (1040 - 684) / 2 gives 178.
    const QSize frame(701, 684);
    // Each direction is limited separately, and to the corner of the area, not to 0. On the screen
    // at the left, x is -1024 + (1024 - 701) / 2 = -863, while 600 is less than 684, so y stays at
    // the top. Centring without the limit would put the title bar above the screen.
    const Case cases[] = {
        {"room around it", QRect(0, 0, 1920, 1040), QPoint(609, 178)},
        {"a panel above and on the left", QRect(48, 32, 1872, 1048), QPoint(633, 214)},
        {"exactly its size", QRect(0, 0, 701, 684), QPoint(0, 0)},
        {"a screen scaled up past its size", QRect(0, 0, 640, 400), QPoint(0, 0)},
        {"narrower only", QRect(0, 0, 600, 1000), QPoint(0, 158)},
        {"a second screen left of the first", QRect(-1024, 0, 1024, 600), QPoint(-863, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CentredWithin(c.area, frame), c.corner) << c.what;

    // The window itself: inside the area its screen leaves free.
    const QRect area = form->screen()->availableGeometry();
    // For a top-level window pos() is the corner of the frame, not of the inside, so it is
    // compared with a position worked out from the frame's size.
    EXPECT_EQ(form->pos(), CentredWithin(area, frame));
    // Checks the corner and not the whole window, which may be larger than the test machine's
    // screen.
    EXPECT_TRUE(area.contains(form->pos()));
}

TEST_F(WindowTest, ATinyWindowCutsOffWhatDoesNotFit) {
    form->resize(120, 90);
    QCoreApplication::sendPostedEvents();
    ShowEveryPage();
    // findChildren goes through the whole tree, so controls nested deep in the pages are covered
    // too, along with the inner widgets Qt makes for itself.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        EXPECT_GE(w->width(), 0) << w->objectName().toStdString();
        EXPECT_GE(w->height(), 0) << w->objectName().toStdString();
    }
    form->resize(693, 657);
    QCoreApplication::sendPostedEvents();
    ShowEveryPage();
    // The way back shows that nothing was lost while the window was too small: a layout that
    // worked from the cut-off sizes instead of the design's would end up elsewhere.
    EXPECT_EQ(Child("GroupBox4")->geometry(), QRect(2, 240, 689, 189)) << "and comes back";
    EXPECT_EQ(Child("Button15")->pos(), QPoint(568, 4));
}

TEST_F(WindowTest, SplittersResizeTheirControlWithinBounds) {
    auto* splitter2 = Child<SplitterBar>("Splitter2");
    auto* splitter1 = Child<SplitterBar>("Splitter1");
    QWidget* group3 = Child("GroupBox3");
    QWidget* group4 = Child("GroupBox4");
    QWidget* memo3 = Child("Memo3");
    QWidget* list = Child("ListBox_Download");
    // Null here means that the control is missing or is not a SplitterBar; the drags below would
    // then use a null pointer.
    ASSERT_NE(splitter1, nullptr);
    ASSERT_NE(splitter2, nullptr);

    // A drag with the mouse: the bar follows the pointer.
    const int before = group3->height();
    // The press is at y = 1 and the move goes to y = -24, so the pointer travels 25 pixels up and
    // GroupBox3 should shrink from 113 to 88.
    QTest::mousePress(splitter2, Qt::LeftButton, {}, QPoint(10, 1));
    // Built by hand so that it says the left button is held: a move event has no button of its
    // own, just the set of those still down. The global position is worked out before the bar
    // moves.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, -24), splitter2->mapToGlobal(QPointF(10, -24)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(splitter2, &move);
    // The point is relative to the bar, which has moved up by now, so on the screen it lies higher
    // than the last move. The height checked next must come from the move alone, not from the
    // release.
    QTest::mouseRelease(splitter2, Qt::LeftButton, {}, QPoint(10, -24));
    EXPECT_EQ(group3->height(), before - 25);

    // One call of DragBy and what it should leave: target is the control the bar resizes, fill the
    // one that gives or takes the space. A positive delta is downwards.
    struct Drag {
        SplitterBar* bar;
        int delta;
        QWidget* target;
        int height;
        QWidget* fill;
        int fillHeight;
    };
    const int list0 = list->height();
    // Measured after the mouse drag. A splitter only shifts the border between its two neighbours,
    // so this sum holds for each row about Splitter2.
    const int both = group3->height() + group4->height();
    const Drag drags[] = {
        // Down: the box above grows, the fill area below shrinks.
        {splitter2, 65, group3, 153, group4, both - 153},
        {splitter2, -60, group3, 93, group4, both - 93},
        {splitter2, -1000, group3, SplitterBar::MinSize, group4, both - 30},
        {splitter2, 1000, group3, both - 30, group4, SplitterBar::MinSize},
        // Up: the memo below grows, the list above shrinks.
        {splitter1, -20, memo3, 109, list, list0 - 20},
        {splitter1, 50, memo3, 59, list, list0 + 30},
    };
    // The rows build on each other, so their order matters. GroupBox3 goes 88 + 65 = 153, then 153
    // - 60 = 93, then to both limits; Memo3 goes 89 + 20 = 109, then 109 - 50 = 59, which leaves
    // the list 30 above its first height.
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.bar->objectName().toStdString() + " " + std::to_string(d.delta));
        d.bar->DragBy(d.delta);
        EXPECT_EQ(d.target->height(), d.height);
        EXPECT_EQ(d.fill->height(), d.fillHeight);
        // The two bars sit on opposite sides of what they resize: Splitter1 is 3 high and lies
        // just above Memo3, Splitter2 starts on the row after GroupBox3.
        EXPECT_EQ(d.bar->geometry().top(),
                  d.target == memo3 ? d.target->y() - 3 : d.target->geometry().bottom() + 1);
    }
}

TEST_F(WindowTest, PopupMenusInOrder) {
    // Object name and text of each entry in menu order; a null text stands for a separator.
    const char* const items1[][2] = {{"N2", "->单个加入黑名单(下次自动屏蔽)"},
                                     {"N6", "->批量加入黑名单(下次自动屏蔽)"},
                                     {"N1", "删除列表选中图片地址"},
                                     {"N4", "打开该链接"},
                                     {"N5", "清理预处理列表"},
                                     {"N7", nullptr},
                                     {"N8", "->批量加入[已处理]图片列表"}};
    const QList<QAction*> actions = form->PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(items1[i][0]));
        EXPECT_EQ(actions[i]->isSeparator(), items1[i][1] == nullptr) << i;
        if (items1[i][1]) {
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(items1[i][1]));
        }
    }
    const QList<QAction*> actions2 = form->PopupMenu2->actions();
    ASSERT_EQ(actions2.size(), 1);
    EXPECT_EQ(actions2[0]->objectName(), QStringLiteral("N3"));
    EXPECT_EQ(actions2[0]->text(), QStringLiteral("删除列表选中图片地址"));
    // The window's N7 member must be the very separator in the menu, not another action with the
    // same name.
    EXPECT_EQ(form->N7, actions[5]);
}

TEST_F(WindowTest, RightClickOnAListLeavesItsSelection) {
    for (QListWidget* list : {form->ListBox_imglist, form->ListBox_imgheimingdan}) {
        // The list's page has to be in front and laid out first, or the item's rectangle below
        // would not give a usable point to click.
        form->PageControl1->setCurrentWidget(list == form->ListBox_imglist ? form->TabSheet2
                                                                           : form->TabSheet3);
        QCoreApplication::sendPostedEvents();
        list->addItems({QStringLiteral("http://a/1.gif"), QStringLiteral("http://a/2.gif")});
        list->setCurrentRow(0);
        const QPoint second = list->visualItemRect(list->item(1)).center();
        // An item view takes its mouse events on the viewport, and visualItemRect uses the
        // viewport's coordinates, so the click is sent there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, second);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->selectedItems().size(), 1);
        // The same point with the other button: this shows that the right click did hit the second
        // item and was not without effect because it missed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
        EXPECT_EQ(list->currentRow(), 1) << "the left button still selects";
        list->clear();
    }
}

TEST_F(WindowTest, RightClickOnAListOpensItsMenu) {
    const std::pair<QListWidget*, QMenu*> popups[] = {
        {form->ListBox_imglist, form->PopupMenu1}, {form->ListBox_imgheimingdan, form->PopupMenu2}};
    for (const auto& [list, menu] : popups) {
        form->PageControl1->setCurrentWidget(list == form->ListBox_imglist ? form->TabSheet2
                                                                           : form->TabSheet3);
        QCoreApplication::sendPostedEvents();
        const QPoint at(10, 10);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        // Sent directly, without a mouse click before it. The visibility check can only be reached
        // if the menu opens without waiting: one run with exec() would hold this call until it was
        // closed.
        QCoreApplication::sendEvent(list->viewport(), &click);
        EXPECT_TRUE(menu->isVisible()) << menu->objectName().toStdString();
        menu->hide();
    }
    EXPECT_FALSE(form->PopupMenu2->isVisible());
}

TEST_F(WindowTest, CheckTimerWaitsSwitchedOff) {
    EXPECT_FALSE(form->Timer_CheckDownFile->isActive());
    EXPECT_EQ(form->Timer_CheckDownFile->interval(), 1000);
    EXPECT_FALSE(form->Timer_CheckDownFile->isSingleShot());
    EXPECT_EQ(form->Timer_CheckDownFile->objectName(), QStringLiteral("Timer_CheckDownFile"));
}

TEST_F(WindowTest, FixedNotesReadLineByLine) {
    const QStringList memo3 = {
        "常见问题:",
        "1.问:支持下载服务器带防盗链功能的资源吗",
        "  答:图片服务器带防盗链功能，将无法下载图片.",
        "2.问:下载列表存在一些无法下载的链接?",
        "  答:下载列表剩余图片列表多数为无法下载的图片,或网络太慢导致无法下载.",
        "3.问:下载列表剩余无法下载的列表怎么办?",
        "  答:剩余列表无法下载的链接不用理会下次导入下载列表会自动清空.",
        "4.问:提示下载任务完成滚动条为什么还不停的动? ",
        "  答:由于采用了多线程下载引擎所以难免会存在进度不同步的问题.",
    };
    const QStringList memo4 = {
        "更新说明:",
        "版本:1.2.2010.10.24",
        "1.加入了多线程下载引擎",
        "2.加入进度条显示",
        "3.加入了图片下载文件夹预览按钮",
        "4.加入了图片链接强制下载，解决个别服务器图片没有扩展名无法下载的问题",
        "5.已处理图片列表加入了统计图片链接数",
        "6.采用了更加丰富的图片链接获取引擎",
        "7.优化了批量下载图片时程序界面假死的问题",
        "8.加入了丰富的过滤规则",
    };
    // toPlainText separates lines with \n, so a line break after the last line would add an empty
    // entry and fail. Blanks count as well, such as the one that ends the fourth question.
    EXPECT_EQ(form->Memo3->toPlainText().split(QLatin1Char('\n')), memo3);
    EXPECT_EQ(form->Memo4->toPlainText().split(QLatin1Char('\n')), memo4);
    EXPECT_FALSE(form->Memo3->isReadOnly());
    EXPECT_FALSE(form->Memo4->isReadOnly());
}

TEST_F(WindowTest, StartState) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Galvora1.2.2010.10.24"));
    EXPECT_EQ(AppPath, folder.path().toStdString() + "/");
    EXPECT_EQ(form->SavePath->text(), folder.path() + "/");

    // What was checked before this line came from the fixture's window. The recorder is shared, so
    // the empty lists at the end of the test cover the creation of both windows.
    form = std::make_unique<TForm1>(); // as created, before anything was shown
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_FALSE(form->CheckBox_QiangZhiXiaZai->isChecked());
    EXPECT_EQ(form->Url->text(), QStringLiteral("http://"));
    EXPECT_EQ(form->FileName->text(), QStringLiteral("文件夹名称"));
    EXPECT_EQ(form->ComboBox_imgtype->count(), 0);
    EXPECT_TRUE(form->ComboBox_imgtype->isEditable());
    EXPECT_EQ(form->ComboBox_imgtype->currentText(), QString());
    EXPECT_EQ(form->Memo1->toPlainText(), QString()) << "the design text never shows";
    EXPECT_EQ(form->Memo2->toPlainText(), QString());
    for (QListWidget* list :
         {form->ListBox_imglist, form->ListBox_Download, form->ListBox_imgheimingdan})
        EXPECT_EQ(list->count(), 0) << list->objectName().toStdString();
    EXPECT_EQ(form->ListBox_imglist->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form->ListBox_imgheimingdan->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form->ListBox_Download->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(form->Edit_DownLoadSize_A->text(), QString());
    EXPECT_EQ(form->Edit_DownLoadSize_B->text(), QString());
    EXPECT_TRUE(form->Edit_DownLoadSize_A->isReadOnly());
    EXPECT_TRUE(form->Edit_DownLoadSize_B->isReadOnly());
    EXPECT_TRUE(form->Edit_Ver->isReadOnly());
    EXPECT_EQ(form->DownLoadProgressBar->value(), 0);
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_TRUE(recorder.shell.errors.empty());
    EXPECT_TRUE(recorder.shell.messages.empty());
}

TEST_F(WindowTest, TheTwoModesExcludeEachOther) {
    // RadioButton1 is checked at the start, so the other one has to be clicked first for a change
    // to happen. Qt makes radio buttons exclude each other when they share a parent, here
    // GroupBox2.
    form->RadioButton2->click();
    EXPECT_FALSE(form->RadioButton1->isChecked());
    form->RadioButton1->click();
    EXPECT_FALSE(form->RadioButton2->isChecked());
}

TEST_F(WindowTest, StatusPanelTakesTheWholeBar) {
    form->SetStatusText(QStringLiteral("正在获取..."));
    EXPECT_EQ(form->StatusText(), QStringLiteral("正在获取..."));
    const auto* panel = form->StatusBar1->findChild<QWidget*>("StatusBar1Panel");
    ASSERT_NE(panel, nullptr);
    // The 30 pixels leave room for the size grip and the margins, so the exact width may vary with
    // the style.
    EXPECT_GT(panel->width(), form->StatusBar1->width() - 30);
    EXPECT_TRUE(form->StatusBar1->isSizeGripEnabled());
}

// A new status text (every progress report sets one) only repaints the panel: the window's
// layout looks through all the window's children, download components included, and running it
// for every report made a long list slow to start.
TEST_F(WindowTest, StatusTextLeavesTheLayoutAlone) {
    // Counts the layout requests that reach the objects it watches and returns false, so that they
    // are still delivered. It is destroyed before the window; Qt drops a destroyed filter by
    // itself.
    struct LayoutRequests : QObject {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* Event) override {
            if (Event->type() == QEvent::LayoutRequest)
                ++Count;
            return false;
        }
    } requests;
    form->installEventFilter(&requests);
    form->StatusBar1->installEventFilter(&requests);
    form->show();
    // The window settles first: a fresh window lays itself out a few times.
    for (int quiet = 0, rounds = 0; quiet < 10 && rounds < 200; ++rounds) {
        // Ten rounds in a row without a new request count as settled, and one request starts the
        // count again. After 200 rounds the loop gives up, so a window that never settles cannot
        // hang the test.
        const int before = requests.Count;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
        quiet = requests.Count == before ? quiet + 1 : 0;
    }
    requests.Count = 0;
    // The texts go from short to long and back to empty because a change of width is what makes an
    // ordinary label ask for a new layout.
    for (const char* text : {"a", "a much longer status text than the one before", "b", ""}) {
        form->SetStatusText(QString::fromUtf8(text));
        // Layout requests are posted, not sent at once, so they would go uncounted if the events
        // did not run here.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requests.Count, 0);
    EXPECT_EQ(form->StatusText(), QString());
}

TEST_F(WindowTest, BannerPicturesAreDecoded) {
    const auto* image1 = Child<QLabel>("Image1");
    const auto* image2 = Child<QLabel>("Image2");
    // A picture that failed to decode would give an empty pixmap, so the size is the proof.
    // Image2's is 11 wide and has to be scaled to fill its strip, 35 wide at the design size.
    EXPECT_EQ(image1->pixmap().size(), QSize(656, 105));
    EXPECT_EQ(image2->pixmap().size(), QSize(11, 105));
    EXPECT_TRUE(image2->hasScaledContents());
    // The version sits on top of the pictures.
    const QWidget* top = form->Panel1->childAt(form->Edit_Ver->geometry().center());
    // The centre of Edit_Ver is at (630, 14), which also lies inside Image1. childAt gives the
    // topmost widget there, so this fails if the picture is stacked above the edit.
    EXPECT_EQ(top, form->Edit_Ver);
}

TEST_F(WindowTest, LookOfTheWindow) {
    EXPECT_EQ(form->font().pixelSize(), 12);
    // QFontInfo tells which font is really used, while font() would just repeat the one asked for.
    // Either family passes, depending on what is installed.
    const QString family = QFontInfo(form->Label1->font()).family();
    EXPECT_TRUE(family.contains(QStringLiteral("SimSun")) ||
                family.contains(QStringLiteral("WenQuanYi")))
        << family.toStdString();
    // A menu is a window of its own, and by default Qt does not hand a widget's font down to such
    // children, so it is checked separately.
    EXPECT_EQ(form->PopupMenu1->font().pixelSize(), 12);

    struct Colour {
        QWidget* widget;
        QColor colour;
    };
    // The coloured controls are on this page, which must be in front and laid out before they are
    // drawn into an image.
    form->PageControl1->setCurrentWidget(form->TabSheet5);
    QCoreApplication::sendPostedEvents();
    const Colour colours[] = {{form->SavePath, QColor(0xFF, 0xFF, 0x00)},
                              {form->FileName, QColor(0xFF, 0xFF, 0x00)},
                              {Child("Splitter1"), QColor(0x80, 0x00, 0x00)}};
    for (const Colour& c : colours) {
        const QImage image = c.widget->grab().toImage();
        // Near the right end at half height, inside an edit's frame and away from the start of its
        // text. On the splitter, 3 pixels high, this is the middle row.
        const QPoint probe(image.width() - 4, image.height() / 2);
        EXPECT_EQ(image.pixelColor(probe), c.colour) << c.widget->objectName().toStdString();
    }

    EXPECT_TRUE(form->Label5->font().bold());
    EXPECT_EQ(form->Label5->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(form->Label5->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(form->Label8->cursor().shape(), Qt::WhatsThisCursor);
}

TEST_F(WindowTest, ErrorsThatEscapeAHandlerAreShownAndTheNextEventRuns) {
    // Guarded is expected to catch what the handler throws and pass its text to the shell as an
    // error. A text without a final full stop gets one, the next one already has it and stays as
    // it is, and a thrown value that is no std::exception gets a fixed text.
    form->Guarded([] { throw std::runtime_error("Cannot open clipboard"); });
    form->Guarded([] { throw std::runtime_error("磁盘已满."); });
    form->Guarded([] { throw 42; });
    bool ranNext = false;
    form->Guarded([&] { ranNext = true; });
    EXPECT_TRUE(ranNext);
    const std::vector<QString> expected = {QStringLiteral("Cannot open clipboard."),
                                           QStringLiteral("磁盘已满."),
                                           QStringLiteral("Unknown exception.")};
    // Compares the whole list, so the order and the number of reports count too: one for each
    // failed handler and none for the handler that ran through.
    EXPECT_EQ(recorder.shell.errors, expected);
    EXPECT_TRUE(recorder.shell.messages.empty());
}

TEST_F(WindowTest, ExitButtonClosesTheWindow) {
    // Without this, a window that was never visible would pass the check after the click.
    ASSERT_TRUE(form->isVisible());
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    // The fixture's unique_ptr owns the window, so closing may hide it but not delete it;
    // otherwise this line and TearDown would use a destroyed object.
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(recorder.shell.errors.empty());
}

} // namespace
