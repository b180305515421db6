// The list page against the simulator when the TCP connection is lost for a
// while: a list loaded while the line is down is not reported loaded and
// the instrument keeps its list; a protection limit set meanwhile reaches
// the instrument once the link is back.

#include "LineState.h"
#include "TcpPort.h"
#include "ListPageE2E.h"

#include <QDoubleSpinBox>

namespace {
// The outage: SIM:DROP's time, then the window's missed-reply handling and
// the relink; generous on a busy machine.
constexpr int kRelinkMs = 90000;
} // namespace

class TestListLineE2E : public ListPageE2E
{
    Q_OBJECT
private slots:
    // The worker's own watchdog: a relink attempt that fails silently is
    // given up only after it, past the outage.
    void init() { setUp(TcpPort::kWatchdogTicks); }
    void cleanup() { tearDown(); }

    void loadAndLimitWhileDown()
    {
        const QString loaded = QStringLiteral("列表加载完成");
        const QString interrupted = QStringLiteral("加载中断，请重新加载");
        Quellon *window = f().window.get();
        setRows({"1,10,1", "2,20,1", "3,30,1"});
        QVERIFY(QMetaObject::invokeMethod(page, "on_commandLoadToDev_clicked"));
        QCOMPARE(f().dialogs.texts().count(loaded), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sim->controlQuery("LIST:LOAD?\n"), QStringLiteral("ON"), kMustComeMs);
        QCOMPARE(sim->controlQuery("LIST:STEP?\n"), QStringLiteral("3"));

        // The program's own poll period from here on: the window counts the
        // replies missed per poll, and at the test's quicker period it would
        // give a 12 s outage up as a lost link.
        prog->fixture.window->pollTimer()->start(1000);
        QVERIFY(sim->controlApply("SIM:DROP 12\n"));
        QTRY_COMPARE_WITH_TIMEOUT(window->lineState(), int(LineState::Down), kMustComeMs);
        setRows({"1,10,1", "2,20,1", "3,30,1", "4,40,1", "5,50,1"});
        QVERIFY(QMetaObject::invokeMethod(page, "on_commandLoadToDev_clicked"));
        QCOMPARE(f().dialogs.texts().count(loaded), 1);
        QCOMPARE(f().dialogs.texts().count(interrupted), 1);

        auto *ovp = page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinLimitOVP"));
        ovp->setValue(50.5);
        QVERIFY(QMetaObject::invokeMethod(page, "on_SpinLimitOVP_editingFinished"));

        QTRY_COMPARE_WITH_TIMEOUT(window->lineState(), int(LineState::InStep), kRelinkMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim->controlQuery("VOLT:PROT?\n").toDouble(), 50.5, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(ovp->value(), 50.5, kMustComeMs);
        // The list sent while down never reached the instrument, and is not sent later.
        QTest::qWait(2000);
        QCOMPARE(sim->controlQuery("LIST:STEP?\n"), QStringLiteral("3"));
        QCOMPARE(sim->controlQuery("LIST:LOAD?\n"), QStringLiteral("ON"));
        QCOMPARE(f().dialogs.texts().count(loaded), 1);
        QCOMPARE(f().dialogs.texts().count(interrupted), 1);
    }
};

QTEST_MAIN(TestListLineE2E)
#include "tst_listlinee2e.moc"
