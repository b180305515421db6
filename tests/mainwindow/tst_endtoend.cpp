// The window and both link workers, wired and threaded as the program entry
// does it, against the instrument simulator: over TCP and over a pty pair
// used as a serial port. The simulator is identified and polled; when it
// stops answering (the process is stopped) the window gives the link up.
// While a link is open the interface choice stays on it, whatever the mouse,
// the wheel or the keys do to the combo box.

#include "LinkedProgram.h"
#include "LoadSim.h"
#include "TestProcess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QThread>
#include <QWheelEvent>

#include <csignal>
#include <sys/types.h>

namespace {
const int kSimModelCurr = 80; // KTR8674: 80 A
}

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void tcpLink();
    void serialLink();
    void interfaceChoiceStaysOnTheOpenLink_data();
    void interfaceChoiceStaysOnTheOpenLink();
    void doubleClickEndsOpenOrClosed_data();
    void doubleClickEndsOpenOrClosed();

private:
    void identifiedAndPolled(LinkedProgram &prog, const PackCapture &replies);
    void givesUpWhenSilent(LinkedProgram &prog, ChildProcess &sim, const QString &message);
};

void tst_EndToEnd::identifiedAndPolled(LinkedProgram &prog, const PackCapture &replies)
{
    QuellonFixture &f = prog.fixture;
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelLinkStatus"), QString("ON"), kMustComeMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString("KTR8674"), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT(!f.limits->isEmpty(), kMustComeMs);
    QCOMPARE(f.lastLimits().limitMaxCurr, float(kSimModelCurr));
    QVERIFY(noParallelModelFlag);
    // Polled: remote-state replies keep coming and report remote mode.
    QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(replies, DataPack::Received) >= 3, kMustComeMs);
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.lastStatus().cmd, QString("STATUS"));
    QVERIFY(f.lastStatus().connectStatus);
    QCOMPARE(f.lastStatus().devStatusFlag, 1);
}

void tst_EndToEnd::givesUpWhenSilent(LinkedProgram &prog, ChildProcess &sim, const QString &message)
{
    QuellonFixture &f = prog.fixture;
    const pid_t pid = static_cast<pid_t>(sim.process().processId());
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs.texts(), QStringList{message}, 120000);
    QCOMPARE(f.text("labelLinkStatus"), QString("OFF"));
    QCOMPARE(f.text("labelMaster"), QString("NO TARGET"));
    // The pages switch the input off while still identified, then learn
    // that the instrument is not.
    const QStringList cmds = f.statusCmds();
    QVERIFY(cmds.size() >= 2);
    QCOMPARE(cmds.mid(cmds.size() - 2), (QStringList{"OUT_SW_0_LINK_OFF", "STATUS"}));
    QCOMPARE(f.status->at(cmds.size() - 2).at(1).toInt(), 1);
    QCOMPARE(f.lastStatus().connectStatus, false);
    QCOMPARE(f.lastStatus().devStatusFlag, 0);
    QVERIFY(!noParallelModelFlag);
    ::kill(pid, SIGCONT);
    // Unlinked: the panel is ready for a new link and no second message follows.
    QTest::qWait(1000);
    QCOMPARE(f.dialogs.messages.size(), 1);
}

void tst_EndToEnd::tcpLink()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8674"}), qPrintable(sim.output()));
    const quint16 port = sim.port();
    QVERIFY(port != 0);

    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
    f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
    f.widget<QLineEdit>("lineEditProt")->setText(QString::number(port));
    QTest::mouseClick(f.widget<QPushButton>("connectServer"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.widget<QPushButton>("connectServer")->text(), QString("断开"), kMustComeMs);

    identifiedAndPolled(prog, *prog.tcpReplies);
    QVERIFY(prog.serialReplies->packs.isEmpty()); // the serial worker keeps out of it
    givesUpWhenSilent(prog, sim.process(), "与服务器断开,请检查网络");
    QCOMPARE(f.widget<QPushButton>("connectServer")->text(), QString("连接"));
    QVERIFY(f.widget<QLineEdit>("lineEditIP")->isEnabled());
}

void tst_EndToEnd::serialLink()
{
    PtyPair pty;
    QVERIFY(pty.start());
    LoadSim sim;
    QVERIFY2(sim.start({"--serial", pty.b(), "--model", "KTR8674"}), qPrintable(sim.output()));

    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    // The first tick's port list replaces the combo box; the pty end is added after it.
    QTRY_COMPARE_WITH_TIMEOUT(f.serialKeys().count("SERIAL:ports"), 1, kMustComeMs);
    QTest::qWait(500);
    auto *ports = f.widget<QComboBox>("comboSerialPort");
    ports->addItem(pty.a());
    ports->setCurrentIndex(ports->count() - 1);
    QTest::mouseClick(f.widget<QPushButton>("pushButtonSerialSW"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.widget<QPushButton>("pushButtonSerialSW")->text(), QString("断开"), kMustComeMs);
    QVERIFY(!ports->isEnabled());

    identifiedAndPolled(prog, *prog.serialReplies);
    QVERIFY(prog.tcpReplies->packs.isEmpty());
    givesUpWhenSilent(prog, sim.process(), "串口拔出或者仪器串口被断开,请重新打开串口");
    QCOMPARE(f.widget<QPushButton>("pushButtonSerialSW")->text(), QString("连接"));
    QVERIFY(ports->isEnabled());
}

void tst_EndToEnd::interfaceChoiceStaysOnTheOpenLink_data()
{
    QTest::addColumn<int>("opened");
    QTest::newRow("LAN open, USB tried") << 1;
    QTest::newRow("serial open, LAN tried") << 0;
}

void tst_EndToEnd::interfaceChoiceStaysOnTheOpenLink()
{
    QFETCH(int, opened);
    const int other = 1 - opened;
    const QString channel = opened == 0 ? "serial" : "tcp";
    PtyPair pty;
    LoadSim sim;
    if (opened == 0) {
        QVERIFY(pty.start());
        QVERIFY2(sim.start({"--serial", pty.b(), "--model", "KTR8674"}), qPrintable(sim.output()));
    } else {
        QVERIFY2(sim.start({"--model", "KTR8674"}), qPrintable(sim.output()));
    }

    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    Quellon *w = f.window.get();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *combo = f.widget<QComboBox>("comboBoxInterface");
    auto *panel = f.widget<QStackedWidget>("stackedInterface");
    auto *linkButton = f.widget<QPushButton>(opened == 0 ? "pushButtonSerialSW" : "connectServer");

    if (opened == 1) {
        QTest::keyClick(combo, Qt::Key_Down); // no link yet: the choice moves
        QCOMPARE(combo->currentIndex(), 1);
        f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
        f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(f.serialKeys().count("SERIAL:ports"), 1, kMustComeMs);
        QTest::qWait(500);
        auto *ports = f.widget<QComboBox>("comboSerialPort");
        ports->addItem(pty.a());
        ports->setCurrentIndex(ports->count() - 1);
    }
    QTest::mouseClick(linkButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(linkButton->text(), QString("断开"), kMustComeMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString("KTR8674"), kMustComeMs);

    auto held = [&] { return combo->currentIndex() == opened && panel->currentIndex() == opened; };
    // The mouse: open the list and click the other interface in it.
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *view = combo->view();
    QTest::qWait(QApplication::doubleClickInterval() + 100); // a release this soon would be taken for the opening click
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(other, 0)).center());
    QVERIFY(held());
    // The keys.
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(held());
    QTest::keyClick(combo, Qt::Key_Up);
    QVERIFY(held());
    // The wheel, both ways.
    for (int dy : {120, -120}) {
        const QPointF at(combo->width() / 2, combo->height() / 2);
        QWheelEvent wheel(at, combo->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        QVERIFY(held());
    }
    QVERIFY(!f.widget<QWidget>(opened == 0 ? "pageLAN" : "page232")->isVisible());
    QVERIFY(linkButton->isVisible());

    // What the window and the page send from now on reaches the instrument.
    f.sent->clear();
    const int remoteQueries = sim.receivedLines(channel).count("SYST:REM?");
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines(channel).count("SYST:REM?") >= remoteQueries + 2, kMustComeMs);
    QTest::mouseClick(f.widget<QPushButton>("pushButtonEnterCCCV"), Qt::LeftButton);
    bool inputOn = false;
    for (int attempt = 0; attempt < 20 && !inputOn; ++attempt) {
        if (auto *sw = w->findChild<QPushButton *>("pushButtonOutSW"))
            sw->click(); // refused with a message while the page still reads its settings back
        inputOn = QTest::qWaitFor([&] { return sim.receivedLines(channel).contains("INP ON"); }, 2000);
    }
    QVERIFY(inputOn);
    for (const DataPack &p : qAsConst(f.sent->packs))
        QCOMPARE(p.link, opened);
    QVERIFY(!f.dialogs.texts().contains("串口拔出或者仪器串口被断开,请重新打开串口"));

    // The operator disconnects: the choice is free again, and the link let
    // go is the one that closes.
    f.clearRecords();
    QTest::mouseClick(linkButton, Qt::LeftButton);
    QVERIFY(combo->isEnabled());
    QTest::keyClick(combo, opened == 1 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), other);
    QCOMPARE(panel->currentIndex(), other);
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines(channel).contains("SYST:LOC"), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT((opened == 0 ? f.serialKeys() : f.tcpKeys()).contains(opened == 0 ? "SERIAL:link" : "TCP:link"),
                             kMustComeMs);
    QVERIFY(!(opened == 0 ? f.tcpKeys() : f.serialKeys()).contains(opened == 0 ? "TCP:link" : "SERIAL:link"));
    const QStringList wire = sim.receivedLines(channel);
    QVERIFY(wire.lastIndexOf("INP OFF") < wire.lastIndexOf("SYST:LOC"));
    QVERIFY(wire.lastIndexOf("INP OFF") > wire.lastIndexOf("INP ON"));
}

// The link button pressed twice 200 ms apart (disconnect, then connect, as a
// double-click does), before the worker has written the let-go's return to
// local. The link ends open and identified, or closed; never with the panel
// linked to a closed port or socket. The LAN panel takes no connect for two
// poll ticks after a disconnect; in the last row those ticks pass first.
void tst_EndToEnd::doubleClickEndsOpenOrClosed_data()
{
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("pastCooldown");
    QTest::addColumn<bool>("endsOpen");
    QTest::newRow("serial") << 0 << false << true;
    QTest::newRow("LAN") << 1 << false << false;
    QTest::newRow("LAN, connect after the cooldown") << 1 << true << true;
}

void tst_EndToEnd::doubleClickEndsOpenOrClosed()
{
    QFETCH(int, opened);
    QFETCH(bool, pastCooldown);
    QFETCH(bool, endsOpen);
    const QString channel = opened == 0 ? "serial" : "tcp";
    PtyPair pty;
    LoadSim sim;
    QVERIFY2(sim.startOn(opened == 0 ? &pty : nullptr, {"--model", "KTR8674"}), qPrintable(sim.output()));

    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    Quellon *w = f.window.get();
    const PackCapture &replies = opened == 0 ? *prog.serialReplies : *prog.tcpReplies;
    auto *linkButton = f.widget<QPushButton>(opened == 0 ? "pushButtonSerialSW" : "connectServer");
    f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(opened);
    if (opened == 1) {
        f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
        f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(f.serialKeys().count("SERIAL:ports"), 1, kMustComeMs);
        QTest::qWait(500);
        auto *ports = f.widget<QComboBox>("comboSerialPort");
        ports->addItem(pty.a());
        ports->setCurrentIndex(ports->count() - 1);
    }
    QTest::mouseClick(linkButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString("KTR8674"), kMustComeMs);
    QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(replies, DataPack::Received) >= 1, kMustComeMs);

    // Right after a worker tick, so that the next one comes after both
    // presses. The poll is held until the let-go's answer is in, as a 1 s
    // poll would be: the identification then goes out on the link as the
    // answer left it.
    const int before = replies.count();
    QTRY_VERIFY_WITH_TIMEOUT(replies.count() > before, kMustComeMs);
    w->pollTimer()->stop();
    const int answers = replies.withKey("SYS:LOC:P").size();
    QTest::mouseClick(linkButton, Qt::LeftButton); // disconnect
    QCOMPARE(linkButton->text(), QString("连接"));
    if (pastCooldown)
        f.tick(2);
    QTest::qWait(200);
    QTest::mouseClick(linkButton, Qt::LeftButton); // connect
    QTRY_VERIFY_WITH_TIMEOUT(replies.withKey("SYS:LOC:P").size() > answers, kMustComeMs);
    w->pollTimer()->start(200);

    auto identified = [&] {
        return linkButton->text() == QString("断开") && linkButton->isEnabled()
               && f.text("labelLinkStatus") == QString("ON") && f.text("labelMaster") == QString("KTR8674");
    };
    auto closed = [&] { return linkButton->text() == QString("连接") && linkButton->isEnabled(); };
    QTRY_VERIFY_WITH_TIMEOUT(identified() || closed(), kMustComeMs);
    QCOMPARE(identified(), endsOpen);
    QVERIFY(f.dialogs.messages.isEmpty());
    if (endsOpen) {
        // Polled, and the instrument answers.
        const int remote = prog.remoteReplies(replies, DataPack::Received);
        QTRY_VERIFY_WITH_TIMEOUT(prog.remoteReplies(replies, DataPack::Received) >= remote + 2, kMustComeMs);
        QVERIFY(identified());
    } else {
        // Nothing more goes to the instrument.
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines(channel).contains("SYST:LOC"), kMustComeMs);
        const QStringList wire = sim.receivedLines(channel);
        QCOMPARE(wire.last(), QString("SYST:LOC"));
        QTest::qWait(1000);
        QCOMPARE(sim.receivedLines(channel), wire);
        QVERIFY(closed());
    }
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
