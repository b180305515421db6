// The main window's form as the operator first sees it: object names, widget
// kinds, source texts, items, ranges and styles; and the parts of the link
// panel that the constructor sets up on top of the form.

#include "QuellonFixture.h"
#include "QuellonResources.h"
#include "ui_Quellon.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

namespace {
QStringList comboItems(const QComboBox *c)
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

QStringList pageNames(const QStackedWidget *s)
{
    QStringList names;
    for (int i = 0; i < s->count(); ++i)
        names << s->widget(i)->objectName();
    return names;
}

// The bare form on a plain widget, before the window adds anything to it.
struct BareForm
{
    // setupUi on a plain QWidget builds only the designer form, so texts(), choices() and stacks()
    // see the form's own values; the tests built on QuellonFixture check what the window's
    // constructor adds on top.
    BareForm() { ui.setupUi(&host); }
    // host is declared before ui, so it exists when setupUi runs in the constructor body. It is
    // also destroyed after ui, whose widget pointers all point into host's children.
    QWidget host;
    Ui::Quellon ui;
};
} // namespace

class tst_Form : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test function, so the registered resources are in place before any form
    // or window here is built.
    void initTestCase() { initQuellonResources(); }
    void texts_data();
    void texts();
    void choices_data();
    void choices();
    void stacks();
    void windowFrame();
    void linkFieldsStartEmpty();
    void interfaceSwitchKeepsTheLink_data();
    void interfaceSwitchKeepsTheLink();
    void interfaceChoiceIsFreeOnceNoLinkIsOpen_data();
    void interfaceChoiceIsFreeOnceNoLinkIsOpen();
};

void tst_Form::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style"); // empty: not checked

    // The row tag doubles as the object name looked up. The text and style go through fromUtf8
    // because several texts are not Latin-1. Leaving style at its default empty value skips the
    // stylesheet compare: labelLinkStatus passes a style and gets an exact compare, while
    // labelParallelStatus passes none and only its kind and text are checked.
    auto row = [](const char *name, const char *kind, const char *text, const char *style = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromUtf8(text)
                            << QString::fromUtf8(style);
    };
    row("pushButtonEnterCCCV", "QPushButton", "标准模式");
    row("pushButtonEnterLIST", "QPushButton", "列表模式");
    row("pushButtonEnterBAT", "QPushButton", "电池测试模式");
    row("label_4", "QLabel", "模式选择");
    row("label_9", "QLabel", "Darvik 可编程电子负载 - KTR SERIES");
    row("label_41", "QLabel", "连接状态:");
    row("labelLinkStatus", "QLabel", "OFF", "color: rgb(255, 0, 0);");
    row("pushButtonSerialSW", "QPushButton", "连接");
    row("pushButtonUpdate", "QPushButton", "刷新");
    row("pushButtonSearchIP", "QPushButton", "搜索设备");
    row("labelServer", "QLabel", "服务器 IP");
    row("connectServer", "QPushButton", "连接");
    row("labelProt", "QLabel", "端口号");
    row("label_46", "QLabel", "ID:");
    row("labelMaster", "QLabel", "NO TARGET");
    row("label_6", "QLabel", "语言");
    row("pushButtonHeep", "QPushButton", "使用帮助");
    row("label_parallel_2", "QLabel", "并机设置");
    row("label_parallel", "QLabel", "并机状态:");
    row("labelParallelStatus", "QLabel", "OFF");
    row("label_parallel_3", "QLabel", "主从机设置:");
    row("label_parallel_4", "QLabel", "地址设置:");
    row("label_parallel_5", "QLabel", "并机使能设置:");
    row("label_parallel_6", "QLabel", "在线数: ");
    row("labelPaOnline", "QLabel", "0", "color: rgb(62, 185, 90);");
}

void tst_Form::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, style);
    BareForm form;
    // findChild searches the whole child tree by object name. A null result stops the row with the
    // name as the message, before anything is dereferenced.
    QWidget *w = form.host.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // metaObject() reports the most derived class, so a subclass of the expected kind fails this
    // compare.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    // Reading through the text property serves QLabel and QPushButton alike. A widget without that
    // property yields an invalid variant and so an empty string.
    QCOMPARE(w->property("text").toString(), text);
    if (!style.isEmpty())
        QCOMPARE(w->styleSheet(), style);
}

void tst_Form::choices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    QTest::newRow("comboBoxInterface") << "comboBoxInterface" << QStringList{"USB", "LAN"} << 0;
    QTest::newRow("comboBoxLanguage") << "comboBoxLanguage" << QStringList{"中文", "English"} << 0;
    QTest::newRow("comboBoxPaM") << "comboBoxPaM" << QStringList{"从机", "主机"} << 0;
    QTest::newRow("comboBoxPaStatus") << "comboBoxPaStatus" << QStringList{"禁止", "使能"} << 0;
    // The serial port list is empty in the form, and QComboBox reports -1 as the current index
    // when it has no items.
    QTest::newRow("comboSerialPort") << "comboSerialPort" << QStringList{} << -1;
}

void tst_Form::choices()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    BareForm form;
    auto *combo = form.host.findChild<QComboBox *>(name);
    QVERIFY2(combo, qPrintable(name));
    QCOMPARE(comboItems(combo), items);
    QCOMPARE(combo->currentIndex(), current);
    QVERIFY(!combo->isEditable());
}

void tst_Form::stacks()
{
    BareForm form;
    const Ui::Quellon &ui = form.ui;
    QCOMPARE(pageNames(ui.stackedWidgetPower), (QStringList{"PageMain", "PageCCCV", "pageLIST", "BATpage"}));
    QCOMPARE(ui.stackedWidgetPower->currentIndex(), 0);
    const QStringList placeholderLabels = {"CCCV", "LIST", "BAT"};
    // Pages 1 to 3 must each hold exactly one QLabel carrying its placeholder text. For example, i
    // = 2 is pageLIST and must give {"LIST"}. findChildren is recursive, so any extra label inside
    // the page fails the compare.
    for (int i = 1; i <= 3; ++i) {
        QStringList labels;
        for (const QLabel *l : ui.stackedWidgetPower->widget(i)->findChildren<QLabel *>())
            labels << l->text();
        QCOMPARE(labels, QStringList{placeholderLabels.at(i - 1)});
    }
    QCOMPARE(pageNames(ui.stackedInterface), (QStringList{"page232", "pageLAN"}));
    QCOMPARE(ui.stackedInterface->currentIndex(), 0);

    QCOMPARE(ui.spinBoxPaAddr->minimum(), 1);
    QCOMPARE(ui.spinBoxPaAddr->maximum(), 10);
    QCOMPARE(ui.spinBoxPaAddr->value(), 10);
    QCOMPARE(ui.lineEditIP->placeholderText(), QString("192.168.10.140"));
    QCOMPARE(ui.lineEditProt->placeholderText(), QString("4196"));
    // Only contains() is checked here, because the stylesheet holds more than these rules.
    QVERIFY(ui.frameBack->styleSheet().contains("background-color: rgb(229, 229, 229)"));
    QVERIFY(ui.frameBack->styleSheet().contains("QFrame#frameBack"));
    QVERIFY(!ui.label_web->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!ui.label_7->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!ui.label_8->pixmap(Qt::ReturnByValue).isNull());
}

void tst_Form::windowFrame()
{
    QuellonFixture f;
    QCOMPARE(f.window->windowTitle(), QString("Darvik KTR series--V1.0.17 20260928"));
    // Equal minimum and maximum sizes fix the window at 1050 by 700.
    QCOMPARE(f.window->minimumSize(), QSize(1050, 700));
    QCOMPARE(f.window->maximumSize(), QSize(1050, 700));
    auto *web = f.widget<QLabel>("label_web_x");
    // With external links off, a click on the link only emits linkActivated; QLabel does not open
    // it itself.
    QVERIFY(!web->openExternalLinks());
    QVERIFY(web->text().contains("<a "));
}

void tst_Form::linkFieldsStartEmpty()
{
    QuellonFixture f;
    auto *ip = f.widget<QLineEdit>("lineEditIP");
    auto *port = f.widget<QLineEdit>("lineEditProt");
    QVERIFY(ip->text().isEmpty());
    QVERIFY(port->text().isEmpty());
    QCOMPARE(ip->placeholderText(), QString("192.168.10.140"));
    QCOMPARE(port->placeholderText(), QString("4196"));
    // qobject_cast gives null when there is no validator or it is of another class. The QVERIFY
    // then stops the test before bottom() or top() is called.
    auto *validator = qobject_cast<const QIntValidator *>(port->validator());
    QVERIFY(validator);
    QCOMPARE(validator->bottom(), 0);
    // The port field is held to the TCP port range.
    QCOMPARE(validator->top(), 65535);
    QCOMPARE(f.widget<QComboBox>("comboBoxInterface")->currentIndex(), 0);
    QCOMPARE(f.widget<QStackedWidget>("stackedInterface")->currentIndex(), 0);
}

void tst_Form::interfaceSwitchKeepsTheLink_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("chosen");
    QTest::newRow("serial open, LAN chosen") << 0 << 1;
    QTest::newRow("LAN open, serial chosen") << 1 << 0;
}

void tst_Form::interfaceSwitchKeepsTheLink()
{
    QFETCH(int, opened);
    QFETCH(int, chosen);
    QuellonFixture f;
    f.tick(); // the first tick's port-list request
    f.openLink(opened);
    // Clearing here means the emptiness checks below see only what the switch attempt causes, not
    // the open itself.
    f.clearRecords();

    auto *combo = f.widget<QComboBox>("comboBoxInterface");
    QVERIFY(!combo->isEnabled());
    // Disabling a combo blocks only user input; setCurrentIndex still changes it. The compares
    // that follow therefore check that the window itself puts the choice back.
    combo->setCurrentIndex(chosen);
    // The choice is taken back: it stays on the open link, and so does the panel.
    QCOMPARE(combo->currentIndex(), opened);
    QCOMPARE(f.widget<QStackedWidget>("stackedInterface")->currentIndex(), opened);
    // No close request, no status change: the link stays open.
    QVERIFY(f.serialRequests->isEmpty());
    QVERIFY(f.tcpRequests->isEmpty());
    QVERIFY(f.status->isEmpty());
    const char *button = opened == 0 ? "pushButtonSerialSW" : "connectServer";
    QCOMPARE(f.widget<QPushButton>(button)->text(), QString("断开"));

    // Still linked: the next tick identifies, over the open link.
    f.tick();
    // value(0) gives an empty string when nothing was sent, so this compare fails cleanly before
    // packs.first() could be reached on an empty list.
    QCOMPARE(f.sent->datas().value(0), QString("SYST:REM\n"));
    QCOMPARE(f.sent->packs.first().link, opened);
}

// The interface choice is held from the open or connect request on, while
// the link is open, and is free again once no link is open. Whichever way
// the link is let go, its return to local and its close go to the link that
// was open, also when another interface was chosen on the way.
void tst_Form::interfaceChoiceIsFreeOnceNoLinkIsOpen_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<QString>("end");
    QTest::newRow("serial open, no port chosen") << 0 << "code4";
    QTest::newRow("serial open, port busy") << 0 << "code5";
    QTest::newRow("LAN connect, empty address") << 1 << "code6";
    QTest::newRow("LAN connect, no server") << 1 << "code7";
    QTest::newRow("serial port lost") << 0 << "code8";
    QTest::newRow("LAN link lost") << 1 << "lost";
    // Each of the four ends is run once per link, which adds eight rows to the six above.
    for (const char *end : {"disconnect", "giveup", "local", "quit"}) {
        QTest::newRow(qPrintable(QString("serial, %1").arg(end))) << 0 << end;
        QTest::newRow(qPrintable(QString("LAN, %1").arg(end))) << 1 << end;
    }
}

void tst_Form::interfaceChoiceIsFreeOnceNoLinkIsOpen()
{
    QFETCH(int, opened);
    QFETCH(QString, end);
    const int other = 1 - opened;
    QuellonFixture f;
    Quellon *w = f.window.get();
    auto *combo = f.widget<QComboBox>("comboBoxInterface");
    auto *panel = f.widget<QStackedWidget>("stackedInterface");
    auto *button = f.widget<QPushButton>(opened == 0 ? "pushButtonSerialSW" : "connectServer");
    // Every call tries to move the choice to the other interface. It reports whether the combo
    // stayed disabled and both the combo and the panel stayed on the opened link.
    auto heldOnOpened = [&] {
        combo->setCurrentIndex(other);
        return !combo->isEnabled() && combo->currentIndex() == opened && panel->currentIndex() == opened;
    };
    combo->setCurrentIndex(opened);
    f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
    f.widget<QLineEdit>("lineEditProt")->setText("4196");
    QTest::mouseClick(button, Qt::LeftButton); // the open or connect request
    QVERIFY(heldOnOpened());

    // The rows code4 to code7 are open or connect attempts that fail, so nothing is identified and
    // no return to local is sent. code8 is a loss after a successful open and takes the identified
    // path. For example, "code5" sets failedAttempt true and "code8" sets it false.
    const bool failedAttempt = end.startsWith("code") && end != "code8";
    if (failedAttempt) {
        if (opened == 0) {
            SerialLinkPack r;
            r.key = "SERIAL:link";
            r.code = end == "code4" ? SerialLinkPack::EmptyName : SerialLinkPack::OpenFailed;
            // The reply is handed straight to the window's slot, as the serial worker's answer
            // would arrive.
            w->recvSerialInfoFun(r);
        } else {
            TcpLinkPack r;
            r.key = "TCP:link";
            r.code = end == "code6" ? TcpLinkPack::EmptyAddress : TcpLinkPack::Unreachable;
            w->recvTcpInfoFun(r);
        }
    } else {
        f.identify("KTR8548", opened);
        QVERIFY(heldOnOpened());
        // Clearing after identification leaves only the let-go's traffic for the SYS:LOC:P count
        // below.
        f.clearRecords();
        if (end == "code8") {
            SerialLinkPack r;
            r.key = "SERIAL:link";
            r.code = SerialLinkPack::SeriousError;
            w->recvSerialInfoFun(r);
        } else if (end == "lost") {
            // The worker gives up the socket (here: a failed re-link).
            TcpLinkPack r;
            r.key = "TCP:link";
            r.code = TcpLinkPack::Unreachable;
            w->recvTcpInfoFun(r);
            // The tick after the failed re-link lets the window act on the lost socket. This row
            // sends no return to local, so the checks below skip it.
            f.tick();
        } else if (end == "disconnect") {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (end == "giveup") {
            // A run of remote-state polls that get no reply, fed until the window gives the link
            // up.
            for (int i = 0; i < 82; ++i)
                f.feed("SYS:REM:P", "err", DataPack::NoReply);
        } else if (end == "local") {
            // The remote-state answer "0" must end the link as the other ends do; the checks below
            // hold it to the same return to local.
            f.feed("SYS:REM:P", "0\n");
        } else {
            // The quit row calls the window's own let-go directly.
            w->releaseLink();
        }
        // The return to local went to the link that was open.
        if (end != "lost") {
            // Exactly one return to local per let-go, and it goes out on the link that was open,
            // even though the choice is free by now.
            QCOMPARE(f.sent->withKey("SYS:LOC:P").size(), 1);
            QCOMPARE(f.sent->withKey("SYS:LOC:P").first().link, opened);
        }
    }

    // Free again: the operator's choice moves the panel.
    QVERIFY(combo->isEnabled());
    combo->setCurrentIndex(other);
    QCOMPARE(combo->currentIndex(), other);
    QCOMPARE(panel->currentIndex(), other);

    // The instrument's answer to the return to local closes the link that
    // was let go, not the one chosen since.
    if (!failedAttempt && end != "lost") {
        // The answer to the return to local goes back to the window. The close request must then
        // appear only among the let-go link's worker keys.
        f.feed("SYS:LOC:P", "1");
        const QStringList openedKeys = opened == 0 ? f.serialKeys() : f.tcpKeys();
        const QStringList otherKeys = opened == 0 ? f.tcpKeys() : f.serialKeys();
        QVERIFY(openedKeys.contains(opened == 0 ? "SERIAL:link" : "TCP:link"));
        QVERIFY(!otherKeys.contains(other == 0 ? "SERIAL:link" : "TCP:link"));
    }
}

// Creates the application object the widgets need and runs the private slots in declaration order,
// each once per data row.
QTEST_MAIN(tst_Form)
#include "tst_form.moc"
