#include "Unit1.h"
#include "HandoffSocket.h"
#include "browser/BrowserLocation.h"

#include "CellLabel.h"
#include "EdgeLayout.h"
#include "PaintPacer.h"
#include "Shell.h"
#include "SplitterBar.h"
#include "StatusPanel.h"
#include "WidgetText.h"
#include "WindowLook.h"
#include "WindowPlacement.h"
#include "system/AppPath.h"
#include "system/WebLinks.h"
#include "text/ByteString.h"
#include "text/ErrorText.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace {

// Design sizes of the window and of the containers that hold right-anchored children.
constexpr int ClientWidth = 693;
constexpr int ClientHeight = 657;
constexpr int OuterWidth = 701;
constexpr int OuterHeight = 684;
constexpr int PageWidth = ClientWidth;
constexpr int GroupInnerWidth = PageWidth - 4;

// A group box keeps its caption line and a 2-pixel frame free for docked children; a panel
// its 1-pixel bevel.
const QMargins GroupMargins(2, 14, 2, 2);
const QMargins PanelMargins(1, 1, 1, 1);

template <class W> W* Make(QWidget* Parent, const char* Name) {
    auto* w = new W(Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

template <class W> W* Make(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* w = new W(Caption, Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

QGroupBox* MakeGroup(QWidget* Parent, const char* Name, const QString& Caption, EdgeLayout*& Lay,
                     int DesignWidth = 0) {
    auto* box = Make<QGroupBox>(Parent, Name, Caption);
    Lay = new EdgeLayout(box, DesignWidth);
    Lay->setContentsMargins(GroupMargins);
    return box;
}

QFrame* MakePanel(QWidget* Parent, const char* Name, EdgeLayout*& Lay, int DesignWidth) {
    auto* panel = Make<QFrame>(Parent, Name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    Lay = new EdgeLayout(panel, DesignWidth);
    Lay->setContentsMargins(PanelMargins);
    return panel;
}

// An auto-sized label: its design gives only the position.
QRect AutoSized(QWidget* Label, int Left, int Top) {
    Label->adjustSize();
    return {Left, Top, Label->width(), Label->height()};
}

// How much wider than Width the text control W must be to show its whole text in its font. The
// design's Chinese texts fit their controls; the English ones are often longer.
int MissingWidth(const QWidget* W, int Width) {
    const QFontMetrics metrics = W->fontMetrics();
    QRect room(0, 0, Width, 25);
    int needed = 0;
    if (const auto* button = qobject_cast<const QPushButton*>(W)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = room;
        option.text = button->text();
        const QRect contents =
            W->style()->subElementRect(QStyle::SE_PushButtonContents, &option, W);
        needed = Width - contents.width() + metrics.horizontalAdvance(button->text());
    } else if (const auto* spin = qobject_cast<const QSpinBox*>(W)) {
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.rect = room;
        const QRect field =
            W->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, W);
        // The edit inside keeps some pixels for its frame, margins and cursor.
        needed = Width - field.width() + 8 +
                 metrics.horizontalAdvance(spin->prefix() + QString::number(spin->maximum()) +
                                           spin->suffix());
    } else {
        needed = W->sizeHint().width();
    }
    return std::max(0, needed - Width);
}

// The design's place of a text control, widened where its text needs more room: away from the
// edge it is anchored to, so that its distance to that edge stays.
QRect Fitted(const QWidget* W, QRect Design, EdgeLayout::Anchor Side = EdgeLayout::Anchor::Left) {
    const int missing = MissingWidth(W, Design.width());
    if (Side == EdgeLayout::Anchor::Right)
        Design.setLeft(Design.left() - missing);
    else
        Design.setWidth(Design.width() + missing);
    return Design;
}

QPlainTextEdit* MakeMemo(QWidget* Parent, const char* Name, bool BothScrollBars) {
    auto* memo = Make<QPlainTextEdit>(Parent, Name);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (BothScrollBars) {
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    return memo;
}

void SetLines(QPlainTextEdit* Memo, const char* const* Lines, std::size_t Count) {
    QStringList text;
    for (std::size_t i = 0; i < Count; ++i)
        text << QCoreApplication::translate("TForm1", Lines[i]);
    Memo->setPlainText(text.join(QLatin1Char('\n')));
}

const char* const Memo3Lines[] = {
    QT_TRANSLATE_NOOP("TForm1", "常见问题:"),
    QT_TRANSLATE_NOOP("TForm1", "1.问:支持下载服务器带防盗链功能的资源吗"),
    QT_TRANSLATE_NOOP("TForm1", "  答:图片服务器带防盗链功能，将无法下载图片."),
    QT_TRANSLATE_NOOP("TForm1", "2.问:下载列表存在一些无法下载的链接?"),
    QT_TRANSLATE_NOOP("TForm1",
                      "  答:下载列表剩余图片列表多数为无法下载的图片,或网络太慢导致无法下载."),
    QT_TRANSLATE_NOOP("TForm1", "3.问:下载列表剩余无法下载的列表怎么办?"),
    QT_TRANSLATE_NOOP("TForm1", "  答:剩余列表无法下载的链接不用理会下次导入下载列表会自动清空."),
    QT_TRANSLATE_NOOP("TForm1", "4.问:提示下载任务完成滚动条为什么还不停的动? "),
    QT_TRANSLATE_NOOP("TForm1", "  答:由于采用了多线程下载引擎所以难免会存在进度不同步的问题."),
};

const char* const Memo4Lines[] = {
    QT_TRANSLATE_NOOP("TForm1", "更新说明:"),
    QT_TRANSLATE_NOOP("TForm1", "版本:1.2.2010.10.24"),
    QT_TRANSLATE_NOOP("TForm1", "1.加入了多线程下载引擎"),
    QT_TRANSLATE_NOOP("TForm1", "2.加入进度条显示"),
    QT_TRANSLATE_NOOP("TForm1", "3.加入了图片下载文件夹预览按钮"),
    QT_TRANSLATE_NOOP("TForm1",
                      "4.加入了图片链接强制下载，解决个别服务器图片没有扩展名无法下载的问题"),
    QT_TRANSLATE_NOOP("TForm1", "5.已处理图片列表加入了统计图片链接数"),
    QT_TRANSLATE_NOOP("TForm1", "6.采用了更加丰富的图片链接获取引擎"),
    QT_TRANSLATE_NOOP("TForm1", "7.优化了批量下载图片时程序界面假死的问题"),
    QT_TRANSLATE_NOOP("TForm1", "8.加入了丰富的过滤规则"),
};

const char StatusPanelName[] = "StatusBar1Panel";
// A screen at 60 frames a second.
constexpr std::chrono::milliseconds ProgressPaintInterval(16);

// Every event reaches its handler through the window's error guard.
template <class Sender, class Signal>
void Bind(TForm1* Form, Sender* Source, Signal Event, void (TForm1::*Handler)(QObject*)) {
    QObject::connect(Source, Event, Form,
                     [Form, Source, Handler] { Form->Guarded([&] { (Form->*Handler)(Source); }); });
}

} // namespace

TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent), FShell(&CurrentShell()) {
    CreateControls();
    BindHandlers();
    // The creation handler runs once every control exists and before the window is shown.
    FormCreate(this);
    ListenToBrowsers();
}

TForm1::~TForm1() {
    // No message is taken by a window that is going.
    delete FHandoff;
    FHandoff = nullptr;
    Guarded([&] { FormDestroy(this); });
}

void TForm1::CreateControls() {
    // The banner lives in the static GUI library, whose resources the linker would drop.
    Q_INIT_RESOURCE(banner);
    setFont(WindowFont());
    setPalette(WindowPalette());
    setWindowTitle(QStringLiteral("Galvora"));
    setObjectName(QStringLiteral("Form1"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(client);
    auto* clientLayout = new EdgeLayout(client, ClientWidth);
    // In the design's order: children docked to one edge stack in the order they were added.
    CreateBanner(client, clientLayout);
    CreateBottomBar(client, clientLayout);
    CreatePages(client, clientLayout);
    CreateAcquirePage();
    CreateDownloadPage();
    CreateBlacklistPage();
    CreateUpdatePage();
    CreateStatusBar();
    CreatePopupMenus();
    CreateCheckTimer();

    // Given before the children existed, the style sheet cost them the window's font.
    setStyleSheet(WindowStyleSheet());
    PageControl1->setCurrentIndex(0);
    resize(ClientWidth, ClientHeight);
    // The part of the screen that panels leave free: centred there, and never above or left
    // of it, so the title bar stays within reach.
    if (const QScreen* screen = this->screen())
        move(CentredWithin(screen->availableGeometry(), QSize(OuterWidth, OuterHeight)));
}

// The banner across the top, with the version at its right end.
void TForm1::CreateBanner(QWidget* Client, EdgeLayout* ClientLayout) {
    EdgeLayout* lay = nullptr;
    Panel1 = MakePanel(Client, "Panel1", lay, ClientWidth);
    Panel1->setAutoFillBackground(true);
    {
        QPalette pal = Panel1->palette();
        pal.setColor(QPalette::Window, QColor(0xFF, 0x00, 0xFF));
        Panel1->setPalette(pal);
    }
    ClientLayout->Dock(Panel1, EdgeLayout::Edge::Top, 108);
    Image1 = Make<QLabel>(Panel1, "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner/banner.jpg")));
    // The panel's colour must never show: the picture covers the last row inside the bevel too.
    Image1->setScaledContents(true);
    lay->Dock(Image1, EdgeLayout::Edge::Left, 656);
    Image2 = Make<QLabel>(Panel1, "Image2");
    Image2->setPixmap(QPixmap(QStringLiteral(":/banner/banner_fill.jpg")));
    Image2->setScaledContents(true);
    lay->Dock(Image2, EdgeLayout::Edge::Fill);
    Label3 = Make<QLabel>(Panel1, "Label3", tr("版本:"));
    Label3->setAutoFillBackground(true);
    {
        QPalette pal = Label3->palette();
        pal.setColor(QPalette::Window, Qt::white);
        Label3->setPalette(pal);
    }
    lay->Place(Label3, Fitted(Label3, {543, 7, 30, 12}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
    Edit_Ver = Make<QLineEdit>(Panel1, "Edit_Ver", QStringLiteral("1.2.2010.10.24"));
    Edit_Ver->setReadOnly(true);
    Edit_Ver->setFrame(false);
    lay->Place(Edit_Ver, {577, 6, 107, 18}, EdgeLayout::Anchor::Right);
}

// The bar along the bottom: the maker's links and the exit, web and update buttons.
void TForm1::CreateBottomBar(QWidget* Client, EdgeLayout* ClientLayout) {
    EdgeLayout* lay = nullptr;
    Panel2 = MakePanel(Client, "Panel2", lay, ClientWidth);
    ClientLayout->Dock(Panel2, EdgeLayout::Edge::Bottom, 40);
    Label5 =
        Make<QLabel>(Panel2, "Label5", QStringLiteral("Norvale ") + QStringFromBytes(WebSiteHost));
    {
        QFont bold = Label5->font();
        bold.setBold(true);
        Label5->setFont(bold);
        QPalette pal = Label5->palette();
        pal.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
        Label5->setPalette(pal);
    }
    Label5->setCursor(Qt::WhatsThisCursor);
    lay->Place(Label5, AutoSized(Label5, 24, 11));
    Label8 = Make<QLabel>(Panel2, "Label8", tr("你提意见,我改进"));
    Label8->setCursor(Qt::WhatsThisCursor);
    lay->Place(Label8, AutoSized(Label8, 224, 12), EdgeLayout::Anchor::Right);
    Button4 = Make<QPushButton>(Panel2, "Button4", tr("退出"));
    lay->Place(Button4, Fitted(Button4, {360, 4, 75, 25}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
    Button17 = Make<QPushButton>(Panel2, "Button17", tr("在线版"));
    lay->Place(Button17, Fitted(Button17, {440, 4, 75, 25}));
    Button3 = Make<QPushButton>(Panel2, "Button3", tr("软件更新"));
    lay->Place(Button3, Fitted(Button3, {520, 4, 75, 25}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
    Button_About = Make<QPushButton>(Panel2, "Button_About", tr("关于我们"));
    lay->Place(Button_About, Fitted(Button_About, {600, 4, 75, 25}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
}

// The four pages, empty; each is filled by its own step.
void TForm1::CreatePages(QWidget* Client, EdgeLayout* ClientLayout) {
    PageControl1 = Make<QTabWidget>(Client, "PageControl1");
    PageControl1->setDocumentMode(true);
    ClientLayout->Dock(PageControl1, EdgeLayout::Edge::Fill);
    TabSheet2 = Make<QWidget>(PageControl1, "TabSheet2");
    TabSheet5 = Make<QWidget>(PageControl1, "TabSheet5");
    TabSheet3 = Make<QWidget>(PageControl1, "TabSheet3");
    TabSheet1 = Make<QWidget>(PageControl1, "TabSheet1");
    PageControl1->addTab(TabSheet2, tr("图片获取"));
    PageControl1->addTab(TabSheet5, tr("下载列表"));
    PageControl1->addTab(TabSheet3, tr("图片黑名单"));
    PageControl1->addTab(TabSheet1, tr("软件更新"));
}

// The acquisition page: the work mode and page address, the album options, the pre-processed
// list, the type filter and the processed list, docked in that order.
void TForm1::CreateAcquirePage() {
    auto* sheet = new EdgeLayout(TabSheet2, PageWidth);
    EdgeLayout* group1 = nullptr;
    GroupBox1 = MakeGroup(TabSheet2, "GroupBox1", QString(), group1, PageWidth);
    sheet->Dock(GroupBox1, EdgeLayout::Edge::Fill);
    CreateWorkModeGroup(group1);
    CreateAlbumPanel(group1);
    CreatePictureListGroup(group1);
    CreateFilterGroup(group1);
    CreateProcessedGroup(group1);
}

// "工作模式": batch or manual acquisition, the page address and the acquisition options.
void TForm1::CreateWorkModeGroup(EdgeLayout* Group1) {
    EdgeLayout* lay = nullptr;
    GroupBox2 = MakeGroup(GroupBox1, "GroupBox2", tr("工作模式"), lay);
    Group1->Dock(GroupBox2, EdgeLayout::Edge::Top, 66);
    RadioButton1 = Make<QRadioButton>(GroupBox2, "RadioButton1", tr("批量获取", "mode"));
    lay->Place(RadioButton1, Fitted(RadioButton1, {8, 19, 73, 17}));
    Label1 = Make<QLabel>(GroupBox2, "Label1", tr("网页链接"));
    lay->Place(Label1, AutoSized(Label1, 88, 21));
    Url = Make<QLineEdit>(GroupBox2, "Url", QStringLiteral("http://"));
    lay->Place(Url, {144, 17, 369, 20});
    ButtonGetPicUrlList =
        Make<QPushButton>(GroupBox2, "ButtonGetPicUrlList", tr("批量获取", "start"));
    lay->Place(ButtonGetPicUrlList, Fitted(ButtonGetPicUrlList, {520, 13, 65, 25}));
    Button16 = Make<QPushButton>(GroupBox2, "Button16", tr("粘贴"));
    lay->Place(Button16, Fitted(Button16, {592, 13, 65, 25}));
    RadioButton2 =
        Make<QRadioButton>(GroupBox2, "RadioButton2",
                           tr("手动获取  鼠标右键复制图片链接，软件自动从剪切板嗅探图片地址"));
    // Its text takes some 380 pixels; the rest of the design's 505 is the album button's.
    lay->Place(RadioButton2, Fitted(RadioButton2, {8, 44, 455, 17}));
    RadioButton1->setChecked(true);
    // Under the end of the address box: the album options are too many for the row, so they
    // wait in a panel of their own that this button opens.
    Button_DuoYe = Make<QPushButton>(GroupBox2, "Button_DuoYe", tr("多页"));
    Button_DuoYe->setCheckable(true);
    Button_DuoYe->setToolTip(tr("多页获取: 自动翻页, 进入链接页"));
    lay->Place(Button_DuoYe, Fitted(Button_DuoYe, {469, 41, 44, 22}));
    // Opt-in, off at start: on the free stretch of the mode row, under the two buttons.
    CheckBox_ShenDuHuoQu = Make<QCheckBox>(GroupBox2, "CheckBox_ShenDuHuoQu", tr("深度获取"));
    lay->Place(CheckBox_ShenDuHuoQu, Fitted(CheckBox_ShenDuHuoQu, {520, 44, 70, 17}));
    // Beside it, under "粘贴", to the group's edge.
    CheckBox_LiuLanQiXuanRan =
        Make<QCheckBox>(GroupBox2, "CheckBox_LiuLanQiXuanRan", tr("浏览器渲染"));
    lay->Place(CheckBox_LiuLanQiXuanRan, Fitted(CheckBox_LiuLanQiXuanRan, {592, 44, 93, 17}));
    FindRenderBrowser();
}

// The browser that renders pages: the box says which one, or is disabled and says what to
// install.
void TForm1::FindRenderBrowser() {
    if (Result<std::string> browser = FindBrowser(); browser.Value) {
        FBrowser = std::move(*browser.Value);
        CheckBox_LiuLanQiXuanRan->setToolTip(
            tr("先在浏览器中打开网页(脚本、滚动加载), 再获取图片地址: %1")
                .arg(QString::fromStdString(FBrowser)));
    } else {
        FNoBrowserReason = browser.FailReason;
        CheckBox_LiuLanQiXuanRan->setEnabled(false);
        CheckBox_LiuLanQiXuanRan->setToolTip(
            tr("未找到浏览器: 请安装软件包 %1 (或用 GALVORA_BROWSER 指定)")
                .arg(QString::fromLatin1(BrowserPackage)));
    }
}

// The album options under the work mode, shown while "多页" is down (the lists below give way
// to it), all off at start.
void TForm1::CreateAlbumPanel(EdgeLayout* Group1) {
    EdgeLayout* lay = nullptr;
    Panel_DuoYe = MakePanel(GroupBox1, "Panel_DuoYe", lay, GroupInnerWidth);
    Group1->Dock(Panel_DuoYe, EdgeLayout::Edge::Top, 30);
    Panel_DuoYe->hide();
    CheckBox_ZiDongFanYe = Make<QCheckBox>(Panel_DuoYe, "CheckBox_ZiDongFanYe", tr("自动翻页"));
    CheckBox_ZiDongFanYe->setToolTip(
        tr("顺着网页上的\"下一页\"继续读取, 每个网页链接最多读到右边的页数"));
    lay->Place(CheckBox_ZiDongFanYe, Fitted(CheckBox_ZiDongFanYe, {8, 7, 76, 17}));
    SpinEdit_ZuiDuoYeShu = Make<QSpinBox>(Panel_DuoYe, "SpinEdit_ZuiDuoYeShu");
    SpinEdit_ZuiDuoYeShu->setRange(1, 1000);
    SpinEdit_ZuiDuoYeShu->setValue(20);
    SpinEdit_ZuiDuoYeShu->setPrefix(tr("最多 "));
    SpinEdit_ZuiDuoYeShu->setSuffix(tr(" 页"));
    lay->Place(SpinEdit_ZuiDuoYeShu, Fitted(SpinEdit_ZuiDuoYeShu, {88, 4, 96, 22}));
    CheckBox_JinRuLianJieYe =
        Make<QCheckBox>(Panel_DuoYe, "CheckBox_JinRuLianJieYe", tr("进入链接页"));
    CheckBox_JinRuLianJieYe->setToolTip(
        tr("也读取网页链接到的同一目录下的网页(如缩略图指向的大图页), 只进一层, "
           "最多 200 页"));
    lay->Place(CheckBox_JinRuLianJieYe, Fitted(CheckBox_JinRuLianJieYe, {200, 7, 90, 17}));
    Label_DiZhiMoShi = Make<QLabel>(Panel_DuoYe, "Label_DiZhiMoShi",
                                    tr("网页链接可写成模式: [1-30] [001-120] [a-z] {a,b}"));
    lay->Place(Label_DiZhiMoShi, AutoSized(Label_DiZhiMoShi, 304, 9));
}

// "[预处理]图片列表": the raw link memo under the pre-processed list, and the splitter below it.
void TForm1::CreatePictureListGroup(EdgeLayout* Group1) {
    EdgeLayout* group3 = nullptr;
    GroupBox3 = MakeGroup(GroupBox1, "GroupBox3", tr("[预处理]图片列表"), group3);
    Group1->Dock(GroupBox3, EdgeLayout::Edge::Top, 113);
    Memo1 = MakeMemo(GroupBox3, "Memo1", true);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    group3->Dock(Memo1, EdgeLayout::Edge::Fill);
    ListBox_imglist = Make<QListWidget>(GroupBox3, "ListBox_imglist");
    ListBox_imglist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    group3->Dock(ListBox_imglist, EdgeLayout::Edge::Fill);
    ListBox_imglist->raise();

    Splitter2 = new SplitterBar(GroupBox1, Group1, GroupBox3, true);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Group1->Dock(Splitter2, EdgeLayout::Edge::Top, 3);
}

// "图片筛选": the type buttons, a typed type and the preview.
void TForm1::CreateFilterGroup(EdgeLayout* Group1) {
    EdgeLayout* lay = nullptr;
    GroupBox5 = MakeGroup(GroupBox1, "GroupBox5", tr("图片筛选"), lay);
    Group1->Dock(GroupBox5, EdgeLayout::Edge::Top, 44);
    struct TypeButton {
        QPushButton** button;
        const char* name;
        const char* caption;
        int left;
    };
    const TypeButton typeButtons[] = {
        {&Button18, "Button18", QT_TR_NOOP("清空"), 8},
        {&Button6, "Button6", QT_TR_NOOP("全部"), 56},
        {&Button7, "Button7", "gif", 104},
        {&Button8, "Button8", "jpg", 152},
        {&Button9, "Button9", "jpeg", 200},
        {&Button10, "Button10", "png", 248},
        {&Button11, "Button11", "bmp", 296},
        {&Button12, "Button12", QT_TR_NOOP("其他"), 344},
    };
    for (const TypeButton& t : typeButtons) {
        *t.button = Make<QPushButton>(GroupBox5, t.name, tr(t.caption));
        lay->Place(*t.button, Fitted(*t.button, {t.left, 14, 41, 25}));
    }
    ComboBox_imgtype = Make<QComboBox>(GroupBox5, "ComboBox_imgtype");
    ComboBox_imgtype->setEditable(true);
    // A typed extension is only read, never kept: Enter must not add it as an item.
    ComboBox_imgtype->setInsertPolicy(QComboBox::NoInsert);
    lay->Place(ComboBox_imgtype, {400, 16, 73, 20});
    Label2 = Make<QLabel>(GroupBox5, "Label2", tr("如:gif或.gif"));
    const QRect hint = AutoSized(Label2, 475, 20);
    lay->Place(Label2, hint);
    // After the hint, in the free end of the row.
    Button_YuLanShaiXuan = Make<QPushButton>(GroupBox5, "Button_YuLanShaiXuan", tr("预览筛选"));
    lay->Place(Button_YuLanShaiXuan, Fitted(Button_YuLanShaiXuan, {hint.right() + 9, 14, 65, 25}));
}

// "[已处理]图片列表" and the bar under it that passes the list on to the downloads.
void TForm1::CreateProcessedGroup(EdgeLayout* Group1) {
    EdgeLayout* lay = nullptr;
    GroupBox4 = MakeGroup(GroupBox1, "GroupBox4", tr("[已处理]图片列表"), lay);
    Group1->Dock(GroupBox4, EdgeLayout::Edge::Fill);
    Memo2 = MakeMemo(GroupBox4, "Memo2", true);
    lay->Dock(Memo2, EdgeLayout::Edge::Fill);

    Panel3 = MakePanel(GroupBox1, "Panel3", lay, GroupInnerWidth);
    Group1->Dock(Panel3, EdgeLayout::Edge::Bottom, 35);
    Button5 = Make<QPushButton>(Panel3, "Button5", tr("导入下载列表 ->"));
    lay->Place(Button5, Fitted(Button5, {457, 4, 101, 25}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
    Button15 = Make<QPushButton>(Panel3, "Button15", tr("查看下载列表 ->"));
    lay->Place(Button15, Fitted(Button15, {568, 4, 101, 25}, EdgeLayout::Anchor::Right),
               EdgeLayout::Anchor::Right);
}

// The download page: the download list, its start, the save folder and the progress.
void TForm1::CreateDownloadPage() {
    auto* sheet = new EdgeLayout(TabSheet5, PageWidth);
    EdgeLayout* lay = nullptr;
    EdgeLayout* group8 = nullptr;
    GroupBox8 = MakeGroup(TabSheet5, "GroupBox8", QString(), group8, PageWidth);
    sheet->Dock(GroupBox8, EdgeLayout::Edge::Fill);

    EdgeLayout* group9 = nullptr;
    GroupBox9 = MakeGroup(GroupBox8, "GroupBox9", tr("下载列表"), group9);
    ListBox_Download = Make<QListWidget>(GroupBox9, "ListBox_Download");
    ListBox_Download->setSelectionMode(QAbstractItemView::SingleSelection);
    group9->Dock(ListBox_Download, EdgeLayout::Edge::Fill);
    Memo3 = MakeMemo(GroupBox9, "Memo3", false);
    SetLines(Memo3, Memo3Lines, std::size(Memo3Lines));
    group9->Dock(Memo3, EdgeLayout::Edge::Bottom, 89);
    Splitter1 = new SplitterBar(GroupBox9, group9, Memo3, false);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setAutoFillBackground(true);
    {
        QPalette pal = Splitter1->palette();
        pal.setColor(QPalette::Window, QColor(0x80, 0x00, 0x00));
        Splitter1->setPalette(pal);
    }
    group9->Dock(Splitter1, EdgeLayout::Edge::Bottom, 3);

    // From the bottom up: Panel4, GroupBox10, GroupBox11.
    Panel4 = MakePanel(GroupBox8, "Panel4", lay, GroupInnerWidth);
    group8->Dock(Panel4, EdgeLayout::Edge::Bottom, 45);
    Button14 = Make<QPushButton>(Panel4, "Button14", tr("开始下载"));
    lay->Place(Button14, Fitted(Button14, {8, 8, 75, 25}));
    CheckBox_QiangZhiXiaZai = Make<QCheckBox>(Panel4, "CheckBox_QiangZhiXiaZai",
                                              tr("强制下载(图片链接无扩展名的情况下使用)"));
    lay->Place(CheckBox_QiangZhiXiaZai, Fitted(CheckBox_QiangZhiXiaZai, {104, 14, 257, 17}));

    GroupBox10 = MakeGroup(GroupBox8, "GroupBox10", tr("图片保存路径"), lay);
    group8->Dock(GroupBox10, EdgeLayout::Edge::Bottom, 44);
    SavePath = Make<QLineEdit>(GroupBox10, "SavePath");
    lay->Place(SavePath, {8, 15, 321, 20});
    Button13 = Make<QPushButton>(GroupBox10, "Button13", QStringLiteral("..."));
    lay->Place(Button13, {339, 13, 28, 22});
    Label4 = Make<QLabel>(GroupBox10, "Label4", tr("新建文件夹:"));
    lay->Place(Label4, AutoSized(Label4, 376, 18));
    FileName = Make<QLineEdit>(GroupBox10, "FileName", tr("文件夹名称"));
    lay->Place(FileName, {442, 15, 167, 20});
    Button2 = Make<QPushButton>(GroupBox10, "Button2", tr("查看"));
    lay->Place(Button2, Fitted(Button2, {614, 13, 49, 22}));

    GroupBox11 = MakeGroup(GroupBox8, "GroupBox11", tr("下载进度"), lay);
    group8->Dock(GroupBox11, EdgeLayout::Edge::Bottom, 40);
    // Its blanks are the places of the two size fields, so it keeps the design's grid.
    Label9 = new CellLabel(tr("需要下载:          KB 已经下载:          KB"), GroupBox11);
    Label9->setObjectName(QStringLiteral("Label9"));
    lay->Place(Label9, {16, 17, 258, 12});
    Edit_DownLoadSize_B = Make<QLineEdit>(GroupBox11, "Edit_DownLoadSize_B");
    Edit_DownLoadSize_B->setReadOnly(true);
    lay->Place(Edit_DownLoadSize_B, {71, 12, 56, 21});
    Edit_DownLoadSize_A = Make<QLineEdit>(GroupBox11, "Edit_DownLoadSize_A");
    Edit_DownLoadSize_A->setReadOnly(true);
    lay->Place(Edit_DownLoadSize_A, {203, 12, 56, 21});
    DownLoadProgressBar = Make<QProgressBar>(GroupBox11, "DownLoadProgressBar");
    DownLoadProgressBar->setRange(0, 100);
    DownLoadProgressBar->setValue(0);
    DownLoadProgressBar->setTextVisible(false);
    lay->Place(DownLoadProgressBar, {288, 12, 381, 22});

    group8->Dock(GroupBox9, EdgeLayout::Edge::Fill);
}

// The blacklist page: the blacklist and its clearing.
void TForm1::CreateBlacklistPage() {
    auto* sheet = new EdgeLayout(TabSheet3, PageWidth);
    EdgeLayout* lay = nullptr;
    EdgeLayout* group6 = nullptr;
    GroupBox6 = MakeGroup(TabSheet3, "GroupBox6", QString(), group6, PageWidth);
    sheet->Dock(GroupBox6, EdgeLayout::Edge::Fill);
    GroupBox7 = MakeGroup(GroupBox6, "GroupBox7", tr("图片地址黑名单"), lay);
    group6->Dock(GroupBox7, EdgeLayout::Edge::Top, 339);
    ListBox_imgheimingdan = Make<QListWidget>(GroupBox7, "ListBox_imgheimingdan");
    ListBox_imgheimingdan->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lay->Dock(ListBox_imgheimingdan, EdgeLayout::Edge::Fill);
    GroupBox13 = MakeGroup(GroupBox6, "GroupBox13", QString(), lay);
    group6->Dock(GroupBox13, EdgeLayout::Edge::Top, 56);
    Button1 = Make<QPushButton>(GroupBox13, "Button1", tr("清空列表"));
    lay->Place(Button1, Fitted(Button1, {8, 16, 75, 25}));
}

// The update page: the release notes.
void TForm1::CreateUpdatePage() {
    auto* sheet = new EdgeLayout(TabSheet1, PageWidth);
    EdgeLayout* lay = nullptr;
    GroupBox12 = MakeGroup(TabSheet1, "GroupBox12", QString(), lay, PageWidth);
    sheet->Dock(GroupBox12, EdgeLayout::Edge::Fill);
    Memo4 = MakeMemo(GroupBox12, "Memo4", false);
    SetLines(Memo4, Memo4Lines, std::size(Memo4Lines));
    lay->Dock(Memo4, EdgeLayout::Edge::Top, 155);
}

// The status bar with its one panel, reaching the right edge. Made after the download page,
// whose progress controls the pacer paints together with the panel.
void TForm1::CreateStatusBar() {
    StatusBar1 = Make<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(19);
    FStatusPanel = Make<StatusPanel>(StatusBar1, StatusPanelName);
    StatusBar1->addWidget(FStatusPanel, 1);
    setStatusBar(StatusBar1);
    // What every progress report changes is painted at most at a screen's pace.
    FProgressPacer = new PaintPacer(
        {DownLoadProgressBar, FStatusPanel, Edit_DownLoadSize_A, Edit_DownLoadSize_B},
        ProgressPaintInterval, this);
}

// The popup menus of the pre-processed list and of the blacklist.
void TForm1::CreatePopupMenus() {
    PopupMenu1 = Make<QMenu>(this, "PopupMenu1");
    struct MenuItem {
        QAction** action;
        const char* name;
        const char* caption;
    };
    const MenuItem items1[] = {
        {&N2, "N2", QT_TR_NOOP("->单个加入黑名单(下次自动屏蔽)")},
        {&N6, "N6", QT_TR_NOOP("->批量加入黑名单(下次自动屏蔽)")},
        {&N1, "N1", QT_TR_NOOP("删除列表选中图片地址")},
        {&N4, "N4", QT_TR_NOOP("打开该链接")},
        {&N5, "N5", QT_TR_NOOP("清理预处理列表")},
        {&N7, "N7", nullptr},
        {&N8, "N8", QT_TR_NOOP("->批量加入[已处理]图片列表")},
    };
    for (const MenuItem& m : items1) {
        *m.action = m.caption ? PopupMenu1->addAction(tr(m.caption)) : PopupMenu1->addSeparator();
        (*m.action)->setObjectName(QString::fromLatin1(m.name));
    }
    PopupMenu2 = Make<QMenu>(this, "PopupMenu2");
    for (QMenu* menu : {PopupMenu1, PopupMenu2})
        menu->setFont(WindowFont());
    N3 = PopupMenu2->addAction(tr("删除列表选中图片地址"));
    N3->setObjectName(QStringLiteral("N3"));
}

// The check timer, off until a start pass switches it on.
void TForm1::CreateCheckTimer() {
    Timer_CheckDownFile = Make<QTimer>(this, "Timer_CheckDownFile");
    Timer_CheckDownFile->setInterval(1000);
}

void TForm1::BindHandlers() {
    using B = QPushButton;
    Bind(this, Button4, &B::clicked, &TForm1::Button4Click);
    Bind(this, ButtonGetPicUrlList, &B::clicked, &TForm1::ButtonGetPicUrlListClick);
    Bind(this, Button16, &B::clicked, &TForm1::Button16Click);
    Bind(this, Button_DuoYe, &B::toggled, &TForm1::Button_DuoYeClick);
    Bind(this, CheckBox_ZiDongFanYe, &QCheckBox::toggled, &TForm1::AlbumOptionClick);
    Bind(this, CheckBox_JinRuLianJieYe, &QCheckBox::toggled, &TForm1::AlbumOptionClick);
    Bind(this, Button18, &B::clicked, &TForm1::Button18Click);
    Bind(this, Button6, &B::clicked, &TForm1::Button6Click);
    Bind(this, Button7, &B::clicked, &TForm1::Button7Click);
    Bind(this, Button8, &B::clicked, &TForm1::Button8Click);
    Bind(this, Button9, &B::clicked, &TForm1::Button9Click);
    Bind(this, Button10, &B::clicked, &TForm1::Button10Click);
    Bind(this, Button11, &B::clicked, &TForm1::Button11Click);
    Bind(this, Button12, &B::clicked, &TForm1::Button12Click);
    Bind(this, Button_YuLanShaiXuan, &B::clicked, &TForm1::Button_YuLanShaiXuanClick);
    Bind(this, Button1, &B::clicked, &TForm1::Button1Click);
    Bind(this, Button5, &B::clicked, &TForm1::Button5Click);
    Bind(this, Button15, &B::clicked, &TForm1::Button15Click);
    Bind(this, Button14, &B::clicked, &TForm1::Button14Click);
    Bind(this, Button13, &B::clicked, &TForm1::Button13Click);
    Bind(this, Button2, &B::clicked, &TForm1::Button2Click);
    Bind(this, Button_About, &B::clicked, &TForm1::Button_AboutClick);
    Bind(this, Button3, &B::clicked, &TForm1::Button3Click);
    Bind(this, Button17, &B::clicked, &TForm1::Button17Click);

    Bind(this, N1, &QAction::triggered, &TForm1::N1Click);
    Bind(this, N2, &QAction::triggered, &TForm1::N2Click);
    Bind(this, N3, &QAction::triggered, &TForm1::N3Click);
    Bind(this, N4, &QAction::triggered, &TForm1::N4Click);
    Bind(this, N5, &QAction::triggered, &TForm1::N5Click);
    Bind(this, N6, &QAction::triggered, &TForm1::N6Click);
    Bind(this, N8, &QAction::triggered, &TForm1::N8Click);

    Bind(this, Timer_CheckDownFile, &QTimer::timeout, &TForm1::Timer_CheckDownFileTimer);
    // A click on an entry of the download list, not a selection made by the program.
    Bind(this, ListBox_Download, &QListWidget::itemClicked, &TForm1::ListBox_DownloadClick);

    // Popup menus on a right click; the right button leaves the selection as it is.
    const std::pair<QListWidget*, QMenu*> popups[] = {{ListBox_imglist, PopupMenu1},
                                                      {ListBox_imgheimingdan, PopupMenu2}};
    for (const auto& [list, menu] : popups) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->viewport()->installEventFilter(this);
        connect(list, &QWidget::customContextMenuRequested, this,
                [list, menu](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });
    }

    // Double clicks and clicks of controls that have no such signal.
    for (QWidget* w : {static_cast<QWidget*>(Url), static_cast<QWidget*>(FileName),
                       static_cast<QWidget*>(Image1), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(Label8)})
        w->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (type == QEvent::MouseButtonDblClick && (Watched == Url || Watched == FileName)) {
        // The edit's own double-click handling first, then the handler, whose selection wins.
        static_cast<QObject*>(Watched)->event(Event);
        if (Watched == Url)
            Guarded([&] { UrlDblClick(Url); });
        else
            Guarded([&] { FileNameDblClick(FileName); });
        return true;
    }
    if (type == QEvent::MouseButtonRelease &&
        (Watched == Image1 || Watched == Label5 || Watched == Label8)) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        auto* widget = static_cast<QWidget*>(Watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            if (Watched == Image1)
                Guarded([&] { Image1Click(Image1); });
            else if (Watched == Label5)
                Guarded([&] { Label5Click(Label5); });
            else
                Guarded([&] { Label8Click(Label8); });
        }
        return false;
    }
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        (Watched == ListBox_imglist->viewport() || Watched == ListBox_imgheimingdan->viewport()) &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton)
        return true;
    return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::closeEvent(QCloseEvent* Event) {
    // A page load in progress ends with the window; its handler then finishes on its own.
    if (FCancelPageLoad)
        FCancelPageLoad();
    QMainWindow::closeEvent(Event);
}

void TForm1::SetStatusText(const QString& Text) {
    FStatusPanel->setText(Text);
}

QString TForm1::StatusText() const {
    return FStatusPanel->text();
}

void TForm1::FormCreate(QObject*) {
    // A failing step is shown and the later ones still run, so the blacklist is always loaded
    // and the lists always start empty.
    Guarded([&] { CreateDesktopShortcut(); });
    setWindowTitle(windowTitle() + Edit_Ver->text());
    Guarded([&] {
        AppPath = ExecutableFolder();
        FAppFolders = ResolveAppFolders(AppPath);
        // An installed program starts in the user's pictures folder, which the first start pass
        // needs to exist. When it cannot be made, that pass says so itself.
        (void)PrepareSaveFolder(FAppFolders);
        SetText(SavePath, FAppFolders.SavePath);
    });
    Guarded([&] { JoinClipboardWatch(); });
    Guarded([&] { LoadBlacklist(); });
    Memo1->clear();
    Memo2->clear();
}

void TForm1::FormDestroy(QObject*) {
    LeaveClipboardWatch();
}

void TForm1::Button4Click(QObject*) {
    close();
}

void TForm1::ShowEscapedError(const std::exception* Error) {
    const std::string text = Error ? Error->what() : std::string("Unknown exception");
    Shell().ShowError(QStringFromBytes(WithFullStop(text)));
}
