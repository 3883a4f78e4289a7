// The six controls that open the maker's pages, seen through a recording shell.
#include "RecordingShell.h"
#include "Unit1.h"
#include "system/AppPath.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(WebLinkControls, EachControlOpensItsPageWithTheVersionShownNow) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OverrideExecutableFolder(QFile::encodeName(folder.path()).toStdString() + "/");
    ScopedRecordingShell recorder;
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    const auto clickLabel = [](QLabel* Label) {
        QTest::mouseClick(Label, Qt::LeftButton, Qt::NoModifier, Label->rect().center());
    };
    struct Case {
        const char* control;
        std::function<void()> click;
        const char* pathAndQuery; // the address is "http://" + host + this + version
        const char* host;
    };
    const Case cases[] = {
        {"Button_About", [&] { form.Button_About->click(); }, "/?qq=QZT", "www.norvale.example"},
        {"Button3", [&] { form.Button3->click(); }, "/?qq=QZT", "www.norvale.example"},
        {"Label5", [&] { clickLabel(form.Label5); }, "/?qq=QZT", "www.norvale.example"},
        {"Image1", [&] { clickLabel(form.Image1); }, "/?qq=QZT", "www.norvale.example"},
        {"Label8", [&] { clickLabel(form.Label8); }, "/?QZT", "bbs.norvale.example"},
        {"Button17", [&] { form.Button17->click(); }, "/Tools/Pixhollow/?qq=QZT",
         "www.norvale.example"},
    };
    // The version edit is read-only for the user, not for the program: whatever it shows at
    // the click is what goes out.
    for (const char* version : {"1.2.2010.10.24", "3.0 beta"}) {
        form.Edit_Ver->setText(QString::fromUtf8(version));
        for (const auto& c : cases) {
            recorder.shell.clear();
            c.click();
            QCoreApplication::processEvents();
            const std::string expected = std::string("http://") + c.host + c.pathAndQuery + version;
            EXPECT_EQ(recorder.shell.addresses, std::vector<std::string>{expected})
                << c.control << " with " << version;
        }
    }
    EXPECT_TRUE(recorder.shell.errors.empty());
}

} // namespace
