// Batch acquisition: page address -> raw link memo -> pre-processed list.
#include "CaseFreeSet.h"
#include "GetLinks.h"
#include "Unit1.h"
#include "WidgetText.h"
#include "shell.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

void TForm1::ButtonGetPicUrlListClick(QObject*) {
    if (!RadioButton1->isChecked()) {
        shell().ShowMessage(QStringLiteral("请选中批量模式."));
        return;
    }
    const std::string address = TextOf(Url);
    // Byte for byte: "HTTP://" alone is let through and simply loads nothing.
    if (address.empty() || address == "http://") {
        shell().ShowMessage(QStringLiteral("请填写网络链接."));
        return;
    }
    SetStatusText(QStringLiteral("||||>>>>> 读取中,请稍候...(可能会存在短暂假死)"));
    // Once, so that the text is painted before the page load blocks the window.
    QCoreApplication::processEvents();

    // The page's declared encoding goes along with its addresses: the lists show those that
    // are not UTF-8 decoded by it, and their files are named by it.
    const PageLinks page = GetImageLinksOfPage(address);
    const std::vector<std::string>& links = page.Links;
    SetMemoLines(Memo1, links, page.Charset);

    // The list is built from the addresses themselves, not read back from the memo: the memo's
    // text would turn a no-break space of a UTF-8 page into a blank and break lines at Unicode
    // line separators. The addresses hold no two entries equal without regard to case, so
    // once the list is emptied only the blacklist can keep one out.
    const CaseFreeSet blacklist(ItemsOf(ListBox_imgheimingdan));
    std::vector<std::string> kept;
    kept.reserve(links.size());
    for (const std::string& link : links)
        if (!blacklist.contains(link))
            kept.push_back(link);
    SetItems(ListBox_imglist, kept, page.Charset);
    SetStatusText(QStringLiteral("读取完成. 连接总数: ") +
                  QString::number(static_cast<qulonglong>(links.size())));
}

void TForm1::UrlDblClick(QObject*) {
    Url->selectAll();
}

void TForm1::Button16Click(QObject*) {
    Url->clear();
    Url->paste();
}
