// The battery test page in the whole program against the instrument
// simulator when the TCP connection is lost for a while during a test: the
// stop and a setting given while the line is down reach the instrument once
// the link is back, and the page then agrees with it.

#include "../mainwindow/LinkedProgram.h"
#include "BATPage.h"
#include "BATProcessState.h"
#include "LineState.h"
#include "LoadSim.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QStackedWidget>

namespace {
const QString kTcp = QStringLiteral("tcp");
// The outage: SIM:DROP's time, then the window's missed-reply handling and
// the relink; generous on a busy machine.
constexpr int kRelinkMs = 90000;
} // namespace

class TestBATLineEndToEnd : public QObject
{
    Q_OBJECT
private:
    BATPage *enterBatteryPage(LinkedProgram &prog, LoadSim &sim)
    {
        QuellonFixture &f = prog.fixture;
        f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
        f.widget<QLineEdit>("lineEditIP")->setText(QStringLiteral("127.0.0.1"));
        f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
        f.widget<QPushButton>("connectServer")->click();
        if (!QTest::qWaitFor([&] { return !f.limits->isEmpty(); }, kMustComeMs))
            return nullptr;
        f.widget<QPushButton>("pushButtonEnterBAT")->click();
        auto *page = qobject_cast<BATPage *>(f.widget<QStackedWidget>("stackedWidgetPower")->currentWidget());
        if (!page)
            return nullptr;
        if (!QTest::qWaitFor([&] { return page->isReadBackDone() && !page->isSyncing(); }, kMustComeMs))
            return nullptr;
        return page;
    }
    template <typename T>
    static T *w(BATPage *page, const char *name)
    {
        T *o = page->findChild<T *>(QLatin1String(name));
        if (!o)
            qFatal("no widget %s", name);
        return o;
    }
    static QString text(BATPage *page, const char *label) { return w<QLabel>(page, label)->text(); }

private slots:
    void init() { BATProcessState::reset(); }

    // A test with a 300 s time cut-off runs; the connection goes for 12 s.
    // The operator presses the stop button and types a discharge current
    // while it is down. After the relink the instrument's test is stopped,
    // it holds the new current, and the page shows both.
    void stopWhileDown()
    {
        LoadSim sim;
        QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548")}), qPrintable(sim.output()));
        for (const char *c : {"BAT 5\n", "BAT:TIM 300\n", "BAT:TEN ON\n"})
            QVERIFY(sim.controlApply(c));
        LinkedProgram prog;
        Quellon *window = prog.fixture.window.get();
        BATPage *page = enterBatteryPage(prog, sim);
        QVERIFY(page);
        QCOMPARE(w<QComboBox>(page, "tstopComboBox")->currentIndex(), 1);

        w<QPushButton>(page, "pushButtonOutSW")->click();
        QCOMPARE(page->runState(), int(BATPage::Running));
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("1"), kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "label_test_status"), QStringLiteral("测试中"), kMustComeMs);

        // The program's own poll period from here on: the window counts the
        // replies missed per poll, and at the test's quicker period it would
        // give a 12 s outage up as a lost link.
        window->pollTimer()->start(1000);
        QVERIFY(sim.controlApply("SIM:DROP 12\n"));
        QTRY_COMPARE_WITH_TIMEOUT(window->lineState(), int(LineState::Down), kMustComeMs);
        QCOMPARE(page->lineState(), int(LineState::Down));
        const int linesAtDrop = sim.receivedLines(kTcp).size();

        // Within reach while the line is down.
        auto *stop = w<QPushButton>(page, "bntOutSW_STOP");
        QVERIFY(stop->isEnabled());
        stop->click();
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        auto *current = w<QDoubleSpinBox>(page, "SpinSetBatCurr");
        QTRY_VERIFY_WITH_TIMEOUT(current->isEnabled(), kMustComeMs); // the controls follow within 1.1 s
        current->setValue(3);
        QVERIFY(QMetaObject::invokeMethod(page, "on_SpinSetBatCurr_editingFinished"));
        // The instrument has heard nothing of it yet.
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("1"));

        QTRY_COMPARE_WITH_TIMEOUT(window->lineState(), int(LineState::InStep), kRelinkMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("0"), kMustComeMs);
        QVERIFY(sim.receivedLines(kTcp).mid(linesAtDrop).contains(QStringLiteral("INP OFF")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT?\n").toDouble(), 3.0, kMustComeMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSyncing(), kMustComeMs);
        QCOMPARE(current->value(), 3.0);
        // The page agrees with the instrument, and goes on agreeing.
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "label_test_status"), QStringLiteral("未开始"), kMustComeMs);
        QTest::qWait(3000);
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        QCOMPARE(text(page, "label_test_status"), QStringLiteral("未开始"));
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("0"));
        QCOMPARE(prog.fixture.dialogs.texts(), QStringList());
    }
};

QTEST_MAIN(TestBATLineEndToEnd)
#include "tst_batlinee2e.moc"
