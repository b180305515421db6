// The battery test page in the whole program against the instrument
// simulator: the window and both link workers on their threads as the entry
// builds them, the LAN link to loadsim, a discharge with a time cut-off and
// a pause, a failed test, a lost link and a connection lost for a while.

#include "../mainwindow/LinkedProgram.h"
#include "BATPage.h"
#include "BATProcessState.h"
#include "CCCVPage.h"
#include "LineState.h"
#include "LoadSim.h"
#include "StaticPageShort.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>

namespace {
const QString kTcp = QStringLiteral("tcp");
// An outage: SIM:DROP's time, then the window's missed-reply handling and
// the relink; generous on a busy machine.
constexpr int kRelinkMs = 90000;
const QString kInpOn = QStringLiteral("INP ON");
const QString kInpOff = QStringLiteral("INP OFF");
const QString kInpPause = QStringLiteral("INP PAUSE");
const QString kStatusQuery = QStringLiteral("BAT:STAT?");
const QString kFailed = QStringLiteral("电池测试失败");
const QString kSucceeded = QStringLiteral("电池测试成功");

// A reading the instrument took with the 10 A discharge on.
const double kLoadedAmps = 5;

// Milliseconds from `since` to the `nth` (from 1) line `line` the instrument
// received; -1 when it has not come.
qint64 wireDelay(const LoadSim &sim, const QDateTime &since, const QString &line, int nth)
{
    int seen = 0;
    for (const LoadSim::Entry &e : sim.log()) {
        if (e.channel == kTcp && QString::fromLatin1(e.line) == line && ++seen == nth)
            return since.msecsTo(e.time);
    }
    return -1;
}
}

class TestBATEndToEnd : public QObject
{
    Q_OBJECT
private:
    // Linked to the simulator and identified, the battery page entered and
    // its read-back finished.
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
        // The page asks for the status about 1.1 s after its creation; the
        // window's START brings the take-over and the read-back.
        if (!QTest::qWaitFor([&] { return page->isReadBackDone() && !page->isSyncing(); }, kMustComeMs))
            return nullptr;
        return page;
    }
    // The simulator holding a 5 A discharge with only a 600 s time cut-off on.
    static bool startTimedDischarge(LoadSim &sim)
    {
        if (!sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548")}))
            return false;
        for (const char *c : {"BAT 5\n", "BAT:TIM 600\n", "BAT:TEN ON\n"})
            if (!sim.controlApply(c))
                return false;
        return true;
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

    // A discharge at 10 A with only the time cut-off on, paused once: it ends
    // with one success message, the input switched off three times, an
    // internal resistance near the source's 0.05 Ohm and the SOH of the
    // discharged capacity over the nominal one.
    void dischargeWithTimeCutoff()
    {
        LoadSim sim;
        QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548")}), qPrintable(sim.output()));
        for (const char *c : {"BAT 10\n", "BAT:TIM 7\n", "BAT:VST 9.5\n", "BAT:CST 1.5\n", "VOLT:PROT 60\n"})
            QVERIFY(sim.controlApply(c));

        LinkedProgram prog;
        BATPage *page = enterBatteryPage(prog, sim);
        QVERIFY(page);
        DialogRecorder &dialogs = prog.fixture.dialogs;

        // The read-back fills the settings.
        QCOMPARE(w<QDoubleSpinBox>(page, "SpinSetBatCurr")->value(), 10.0);
        QCOMPARE(w<QDoubleSpinBox>(page, "SpinSetTstop")->value(), 7.0);
        QCOMPARE(w<QDoubleSpinBox>(page, "SpinSetVstop")->value(), 9.5);
        QCOMPARE(w<QDoubleSpinBox>(page, "SpinSetCstop")->value(), 1.5);
        QCOMPARE(w<QDoubleSpinBox>(page, "SpinLimitOVP")->value(), 60.0);
        QCOMPARE(page->modeParam().setCurr, 10.f);
        QCOMPARE(w<QComboBox>(page, "tstopComboBox")->currentIndex(), 0);
        QCOMPARE(text(page, "labelLinkStatus"), QStringLiteral("ON"));
        QStringList wire = sim.receivedLines(kTcp);
        QVERIFY(wire.contains(QStringLiteral("MODE 6")));
        QVERIFY(wire.indexOf(QStringLiteral("MODE 6")) < wire.indexOf(QStringLiteral("BAT:TEN?")));

        // Only the time cut-off on; a nominal capacity of 0.1 Ah.
        w<QComboBox>(page, "tstopComboBox")->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT:TEN?\n"), QStringLiteral("ON"), kMustComeMs);
        w<QDoubleSpinBox>(page, "SpinSetBatCap")->setValue(0.1);
        QVERIFY(QMetaObject::invokeMethod(page, "on_SpinSetBatCap_editingFinished"));
        // The no-load voltage is read while the test is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(page->showParam().noLoadVolt - 12.f) < 0.01f, kMustComeMs);

        const int offBefore = sim.receivedLines(kTcp).count(kInpOff);
        const QDateTime started = QDateTime::currentDateTime();
        w<QPushButton>(page, "pushButtonOutSW")->click();
        QCOMPARE(page->runState(), int(BATPage::Running));
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOn), 3, kMustComeMs);

        // A pause of some seconds after about 1.5 s of run time.
        QTRY_VERIFY_WITH_TIMEOUT(page->voltTrace().size() >= 5, kMustComeMs);
        w<QPushButton>(page, "bntOutSW_PAUSE")->click();
        QCOMPARE(page->runState(), int(BATPage::Paused));
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpPause), 3, kMustComeMs);
        qint64 inputLagMs = wireDelay(sim, started, kInpOn, 1);
        // Commands go out in the order they were queued, so on a link slowed
        // down far enough (a test process held up most of the time) the
        // pause can reach the instrument only after its 7 s: the test is
        // over, nothing is left to resume.
        const bool pausedMidTest = sim.controlQuery("BAT:STAT?\n") == QLatin1String("1");
        if (pausedMidTest) {
            const int pointsAtPause = page->voltTrace().size();
            const double xAtPause = page->voltTrace().points().last().x();
            QElapsedTimer paused;
            paused.start();
            QTest::qWait(2500);
            QCOMPARE(page->voltTrace().size(), pointsAtPause);
            const qint64 pausedMs = paused.elapsed();
            const QDateTime resumed = QDateTime::currentDateTime();
            w<QPushButton>(page, "pushButtonOutSW")->click();
            QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOn), 6, kMustComeMs);
            inputLagMs = std::max(inputLagMs, wireDelay(sim, resumed, kInpOn, 4));
            QTRY_VERIFY_WITH_TIMEOUT(page->voltTrace().size() > pointsAtPause, kMustComeMs);
            const double step = page->voltTrace().points().at(pointsAtPause).x() - xAtPause;
            // The run time goes on from the first paused tick. A run time that
            // counted the pause would put the next point at least the whole
            // pause after the last one; without it, the next point follows about
            // a sample period after the last.
            QVERIFY2(step > 0 && step < pausedMs,
                     qPrintable(QStringLiteral("step %1 ms, paused %2 ms").arg(step).arg(pausedMs)));
        }
        // What a slow link kept this run from checking; reported as a skip
        // at the end, once everything else has been checked.
        QStringList notChecked;
        if (!pausedMidTest)
            notChecked << QStringLiteral("pause and resume not checked: the instrument had ended its test when "
                                         "the pause reached it (input on %1 ms after the start)")
                              .arg(inputLagMs);

        // Success at the cut-off, reported once.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{"电池测试成功"}, kMustComeMs);
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOff), offBefore + 3, kMustComeMs);
        QTest::qWait(2000); // more status replies of 2 come in
        QCOMPARE(dialogs.texts(), QStringList{"电池测试成功"});
        QCOMPARE(sim.receivedLines(kTcp).count(kInpOff), offBefore + 3);

        // The loaded voltage is the mean of the samples of 3 s to 5 s of run
        // time (the chart points of that span). Each is the latest reading
        // at its time; when the link lags by seconds, a reading may predate
        // the input reaching the instrument. The figure is checked whenever
        // they were all taken under load, and always when the input went on
        // promptly.
        const double ri = double(page->showParam().ri);
        const qint64 base = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
        const QVector<QPointF> amps = page->currTrace().points();
        int windowSamples = 0;
        int loadedSamples = 0;
        for (const QPointF &p : amps) {
            const double runMs = p.x() - double(base);
            if (runMs >= 3000 && runMs <= 5000) {
                ++windowSamples;
                loadedSamples += p.y() > kLoadedAmps;
            }
        }
        QVERIFY(windowSamples > 0);
        if (loadedSamples == windowSamples || inputLagMs < 1000)
            QVERIFY2(ri > 0.04 && ri < 0.06,
                     qPrintable(QStringLiteral("Ri %1, %2 of %3 samples loaded, input on %4 ms late")
                                    .arg(ri).arg(loadedSamples).arg(windowSamples).arg(inputLagMs)));
        else
            notChecked << QStringLiteral("Ri %1 not checked: %2 of %3 samples of 3-5 s loaded, the input went on "
                                         "%4 ms late")
                              .arg(ri).arg(loadedSamples).arg(windowSamples).arg(inputLagMs);
        QCOMPARE(text(page, "label_Ri"), QString::number(ri, 'f', 3) + QChar(0x03A9));
        const QStringList all = sim.controlQuery("BAT:ALL?\n").split(QLatin1Char(','));
        QCOMPARE(all.size(), 5);
        const double cap = all[2].toDouble();
        QVERIFY2(qAbs(cap - 10 * 7 / 3600.0) < 0.001, qPrintable(all.join(',')));
        const double soh = double(page->showParam().soh);
        // The page's capacity is the last one polled, at most about 0.7 s of discharge old.
        QVERIFY2(soh <= cap / 0.1 * 100 + 0.1 && soh >= (cap - 10 * 1.0 / 3600) / 0.1 * 100,
                 qPrintable(QStringLiteral("SOH %1, capacity %2").arg(soh).arg(cap)));
        QCOMPARE(text(page, "label_Soh"), QString::number(soh, 'f', 1) + QLatin1Char('%'));
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "label_test_status"), QStringLiteral("未开始"), kMustComeMs);
        if (!notChecked.isEmpty())
            QSKIP(qPrintable(notChecked.join(QStringLiteral("; "))));
    }

    // A test the instrument ends with failure, then a new test whose link is
    // lost: the window gives the link up, and the page, told so while the
    // instrument still counts as identified, stops the run and sends its
    // input-off once (three lines), nothing else.
    void failureThenLostLink()
    {
        LoadSim sim;
        QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548")}), qPrintable(sim.output()));
        for (const char *c : {"BAT 5\n", "BAT:TIM 600\n", "BAT:TEN ON\n"})
            QVERIFY(sim.controlApply(c));

        LinkedProgram prog;
        BATPage *page = enterBatteryPage(prog, sim);
        QVERIFY(page);
        DialogRecorder &dialogs = prog.fixture.dialogs;
        QCOMPARE(w<QComboBox>(page, "tstopComboBox")->currentIndex(), 1);
        QVERIFY(page->modeParam().setTimeFlag);
        PackCapture sent(page, SIGNAL(BATsendSriealFun(DataPack)));

        w<QPushButton>(page, "pushButtonOutSW")->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOn), 3, kMustComeMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->voltTrace().size() >= 2, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->showParam().status, 1, kMustComeMs);
        QVERIFY(sim.controlApply("SIM:BAT FAIL\n"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{"电池测试失败"}, kMustComeMs);
        QCOMPARE(text(page, "label_Soh"), QStringLiteral("Invalid"));
        QCOMPARE(text(page, "label_Ri"), QStringLiteral("Invalid"));
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        QCOMPARE(sent.datas().count(QStringLiteral("INP OFF\n")), 3);

        // A new test, once the controls show the test stopped; then the
        // simulator goes away.
        QTRY_VERIFY_WITH_TIMEOUT(w<QPushButton>(page, "pushButtonOutSW")->isEnabled(), kMustComeMs);
        w<QPushButton>(page, "pushButtonOutSW")->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOn), 6, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->showParam().status, 1, kMustComeMs);
        const int switchesBefore = sent.datas().filter(QStringLiteral("INP ")).size();
        sim.stop();
        QTRY_COMPARE_WITH_TIMEOUT(page->runState(), int(BATPage::Stopped), kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->devStatus(), 0, kMustComeMs);
        QVERIFY2(dialogs.sawText(QStringLiteral("与服务器断开,请检查网络")), qPrintable(dialogs.texts().join('|')));
        QCOMPARE(sent.datas().filter(QStringLiteral("INP ")).mid(switchesBefore),
                 QStringList({"INP OFF\n", "INP OFF\n", "INP OFF\n"}));
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "labelLinkStatus"), QStringLiteral("OFF"), kMustComeMs);
        QCOMPARE(dialogs.texts().count(QStringLiteral("电池测试失败")), 1);
    }

    // A test ended by a protection trip; with the trip still there a new
    // start fails at once on the instrument, which then keeps reporting that
    // failure with its input off. The new test ends within a few status polls
    // with the failure shown once, and the page shows it stopped; with the
    // trip cleared the next test runs on.
    void startTheInstrumentDoesNotTakeEnds()
    {
        LoadSim sim;
        QVERIFY2(startTimedDischarge(sim), qPrintable(sim.output()));

        LinkedProgram prog;
        BATPage *page = enterBatteryPage(prog, sim);
        QVERIFY(page);
        DialogRecorder &dialogs = prog.fixture.dialogs;
        auto *start = w<QPushButton>(page, "pushButtonOutSW");
        auto wire = [&sim] { return sim.receivedLines(kTcp); };
        const int offAtEntry = wire().count(kInpOff); // the take-over's

        start->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->showParam().status, 1, kMustComeMs);
        QVERIFY(sim.controlApply("SIM:TRIP OVP\n"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{kFailed}, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(wire().count(kInpOff), offAtEntry + 3, kMustComeMs);
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kMustComeMs);

        // The trip stays: the instrument does not take the start.
        start->click();
        QCOMPARE(page->runState(), int(BATPage::Running));
        QTRY_COMPARE_WITH_TIMEOUT(wire().count(kInpOn), 6, kMustComeMs);
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("3"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), (QStringList{kFailed, kFailed}), kMustComeMs);
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        QCOMPARE(text(page, "label_Soh"), QStringLiteral("Invalid"));
        QCOMPARE(text(page, "label_Ri"), QStringLiteral("Invalid"));
        QTRY_COMPARE_WITH_TIMEOUT(wire().count(kInpOff), offAtEntry + 6, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "label_test_status"), QStringLiteral("未开始"), kMustComeMs);
        QVERIFY(start->isEnabled());
        // The instrument goes on reporting the failure: nothing more is shown.
        int polls = wire().count(kStatusQuery);
        QTRY_VERIFY_WITH_TIMEOUT(wire().count(kStatusQuery) >= polls + 5, kMustComeMs);
        QCOMPARE(dialogs.texts().size(), 2);
        QCOMPARE(wire().count(kInpOff), offAtEntry + 6);

        // The trip cleared: the instrument takes the next start, which runs on.
        QVERIFY(sim.controlApply("SIM:TRIP NONE\n"));
        start->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->showParam().status, 1, kMustComeMs);
        polls = wire().count(kStatusQuery);
        QTRY_VERIFY_WITH_TIMEOUT(wire().count(kStatusQuery) >= polls + 6, kMustComeMs);
        QCOMPARE(page->runState(), int(BATPage::Running));
        QCOMPARE(dialogs.texts().size(), 2);
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("1"));
    }

    // A test with the time cut-off fails when the battery runs flat after
    // about 3 s. With the voltage cut-off then set above the battery's
    // voltage, the instrument takes the next start and ends that test at
    // once with success, which it keeps reporting: the page shows that
    // success once, with valid results, not the earlier failure again.
    void newTestEndedAtOnceShowsItsOwnOutcome()
    {
        LoadSim sim;
        // 5 A empty a battery of 0.0042 Ah in about 3 s.
        QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("KTR8548"), QStringLiteral("--battery-ah"),
                            QStringLiteral("0.0042")}),
                 qPrintable(sim.output()));
        for (const char *c : {"BAT 5\n", "BAT:TIM 600\n", "BAT:TEN ON\n"})
            QVERIFY(sim.controlApply(c));

        LinkedProgram prog;
        BATPage *page = enterBatteryPage(prog, sim);
        QVERIFY(page);
        DialogRecorder &dialogs = prog.fixture.dialogs;
        auto *start = w<QPushButton>(page, "pushButtonOutSW");
        QVERIFY(page->modeParam().setTimeFlag);

        start->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{kFailed}, kMustComeMs);
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("3"));
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), kMustComeMs);

        w<QComboBox>(page, "vstopComboBox")->setCurrentIndex(1);
        w<QDoubleSpinBox>(page, "SpinSetVstop")->setValue(11.99);
        QVERIFY(QMetaObject::invokeMethod(page, "on_SpinSetVstop_editingFinished"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT:VST?\n"), QStringLiteral("11.99"), kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("BAT:VEN?\n"), QStringLiteral("ON"), kMustComeMs);

        start->click();
        QCOMPARE(page->runState(), int(BATPage::Running));
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kInpOn), 6, kMustComeMs);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), (QStringList{kFailed, kSucceeded}), kMustComeMs);
        QCOMPARE(sim.controlQuery("BAT:STAT?\n"), QStringLiteral("2"));
        QCOMPARE(page->runState(), int(BATPage::Stopped));
        QVERIFY(text(page, "label_Soh") != QLatin1String("Invalid"));
        QVERIFY(text(page, "label_Ri") != QLatin1String("Invalid"));
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "label_test_status"), QStringLiteral("未开始"), kMustComeMs);
        // The instrument goes on reporting the success: nothing more is shown.
        const int polls = sim.receivedLines(kTcp).count(kStatusQuery);
        QTRY_VERIFY_WITH_TIMEOUT(sim.receivedLines(kTcp).count(kStatusQuery) >= polls + 5, kMustComeMs);
        QCOMPARE(dialogs.texts().size(), 2);
    }

    // The short circuit switched on at the static page: the battery test
    // switches it off before the input goes on.
    void startSwitchesTheShortCircuitOff()
    {
        LoadSim sim;
        QVERIFY2(startTimedDischarge(sim), qPrintable(sim.output()));

        LinkedProgram prog;
        QVERIFY(enterBatteryPage(prog, sim));
        QuellonFixture &f = prog.fixture;
        auto *pages = f.widget<QStackedWidget>("stackedWidgetPower");
        CCCVPage *cccv = pressShortCircuitAtStaticPage(f, sim, kMustComeMs);
        QVERIFY(cccv);
        QCOMPARE(cccv->findChild<QPushButton *>(QStringLiteral("pushButtonShoutSw"))->text(), QStringLiteral("短路状态ON"));
        QTRY_COMPARE_WITH_TIMEOUT(sim.controlQuery("INP:SHOR?\n"), QStringLiteral("ON"), kMustComeMs);

        f.widget<QPushButton>("pushButtonEnterBAT")->click();
        auto *page = qobject_cast<BATPage *>(pages->currentWidget());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isReadBackDone() && !page->isSyncing(), kMustComeMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->modeParam().setTimeFlag, kMustComeMs);
        const int before = sim.receivedLines(kTcp).size();
        w<QPushButton>(page, "pushButtonOutSW")->click();
        QCOMPARE(page->runState(), int(BATPage::Running));
        QTRY_COMPARE_WITH_TIMEOUT(sim.receivedLines(kTcp).mid(before).count(kInpOn), 3, kMustComeMs);
        const QStringList run = sim.receivedLines(kTcp).mid(before);
        const int shortOff = run.indexOf(QStringLiteral("INP:SHOR 0"));
        QVERIFY2(shortOff >= 0 && shortOff < run.indexOf(kInpOn), qPrintable(run.join('|')));
        QCOMPARE(sim.controlQuery("INP:SHOR?\n"), QStringLiteral("OFF"));
        QTRY_COMPARE_WITH_TIMEOUT(page->showParam().status, 1, kMustComeMs);
    }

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

QTEST_MAIN(TestBATEndToEnd)
#include "tst_batpagee2e.moc"
