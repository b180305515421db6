// The static mode page inside the window: entering, its wiring, entering
// again, leaving, replies to the hidden page and its replacement.

#include "../mainwindow/QuellonFixture.h"

#include "CCCVPage.h"

#include <QCommandLinkButton>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>

namespace {

// Fake time source handed to CCCVPage through setClock, so the page reads this value instead of a
// real clock; init starts it at 1000 and firstTick moves it forward by 100 each call.
qint64 g_now = 0;
qint64 fakeClock() { return g_now; }

// A stand-in for another kind of page.
class OtherPage : public QWidget
{
    Q_OBJECT
public slots:
    // The empty slots and signals give wirePageCommon members to connect to when the replacement
    // test builds this page.
    void recvLimitParam(elcLimitParam) {}
    void RecvChangeLanguage() {}
    void recvLineState(int) {}
signals:
    void sendBootUpStatus(int);
    void ExtiPage();
};

} // namespace

// Each test builds its own QuellonFixture, and init and cleanup reset the page's static clock and
// shared timer state around every test function, so what one test takes over does not carry into
// the next.
class TestCCCVEntry : public QObject
{
    Q_OBJECT
private:
    // Index 0 of this stack is the main view and index 1 the static mode page in these tests; the
    // list page lands at index 2.
    QStackedWidget *stack(QuellonFixture &f) { return f.widget<QStackedWidget>("stackedWidgetPower"); }
    // Returns null when the page now shown is not a CCCVPage. Callers check that with QVERIFY or
    // compare it with an earlier pointer.
    CCCVPage *enter(QuellonFixture &f)
    {
        f.widget<QPushButton>("pushButtonEnterCCCV")->click();
        return qobject_cast<CCCVPage *>(stack(f)->currentWidget());
    }
    // The pause is zeroed and the clock advanced so the tick is not held back. The slot is called
    // by name through the meta-object, and QVERIFY fails if no slot has that name. A failure here
    // returns only from this helper, not from the calling test.
    void firstTick(CCCVPage *page)
    {
        page->setOutputSwitchPause(0);
        g_now += 100;
        QVERIFY(QMetaObject::invokeMethod(page, "timerTimeOut"));
    }

private slots:
    // QtTest runs this before every test function, and each row of data-driven tests.
    void init()
    {
        g_now = 1000;
        CCCVPage::setClock(fakeClock);
        CCCVPage::resetSharedTimerState();
    }
    // Puts the page back on its real clock once the fake one is no longer advanced.
    void cleanup() { CCCVPage::setClock(nullptr); }

    void enterTakesTheInstrumentOver()
    {
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8548"));
        f.clearRecords();
        QPointer<CCCVPage> page = enter(f);
        QVERIFY(page);
        QCOMPARE(stack(f)->currentIndex(), 1);
        // The page is either not yet parented or owned by the stack, never by another widget.
        QVERIFY(!page->parent() || page->parent() == stack(f));

        // The first tick asks for status and limits: START takes over, limits arrive.
        firstTick(page);
        QCOMPARE(f.statusCmds(), QStringList{"START"});
        QCOMPARE(page->limits().limitMaxCurr, 40.f);
        QCOMPARE(page->limits().limitMaxOvp, 155.f);
        const QStringList sent = f.sent->datas();
        // The mode command must go out first, with the mode query right after it; the range query
        // may come anywhere later.
        QCOMPARE(sent.value(0), QStringLiteral("FUNC 1\n"));
        QCOMPARE(sent.value(1), QStringLiteral("FUNC?\n"));
        QVERIFY(sent.contains(QStringLiteral("CURR:RANG?\n")));
        for (const DataPack &p : f.sent->packs)
            QCOMPARE(p.link, 0); // stamped with the serial interface
        QVERIFY(page->isSynchronising());

        // A worker reply with the page's id reaches the page.
        f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "3.5\n", 0, 1));
        // The range reply is the one that ends synchronisation; the current reply alone does not.
        f.window->recvSerialFun(QuellonFixture::reply("LOAD:CURR:RANG:L", "1\n", 0, 1));
        QCOMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"))->value(), 3.5);
        QVERIFY(!page->isSynchronising());
    }

    void reenterKeepsState()
    {
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8548"));
        QPointer<CCCVPage> page = enter(f);
        firstTick(page);
        f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "3.5\n", 0, 1));
        // From here on the records hold only what leaving and entering again produce.
        f.clearRecords();

        page->findChild<QCommandLinkButton *>(QStringLiteral("commandReturnButton"))->click();
        QCOMPARE(stack(f)->currentIndex(), 0);
        // Hidden, still wired: replies reach it.
        f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "4.25\n", 0, 1));
        QCOMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"))->value(), 4.25);

        // The same object comes back, so entering again reuses the page rather than building one.
        QCOMPARE(enter(f), page.data());
        // Entering again still asks the window for status once, even though nothing goes out on
        // the serial link.
        QCOMPARE(f.statusCmds(), QStringList{"START"});
        // Already taken over: no second mode command or read-back; the state stays.
        QVERIFY(f.sent->packs.isEmpty());
        QCOMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"))->value(), 4.25);
        // The stack is the same size, so the page was not added a second time.
        QCOMPARE(stack(f)->count(), 5);
    }

    void acDcChoiceAndBootUpReachTheWindow()
    {
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8672"));
        QPointer<CCCVPage> page = enter(f);
        firstTick(page);
        f.window->recvSerialFun(QuellonFixture::reply("LOAD:CURR:RANG:L", "1\n", 0, 1));
        // The range reply on this model is what sets the shared AC/DC flag.
        QVERIFY(acDcModelFlag);
        f.clearRecords();

        // Index 1 selects AC. That sets the shared flag, sends the mode command and switches the
        // page to the AC current limit.
        page->findChild<QComboBox *>(QStringLiteral("comboBoxAcDc"))->setCurrentIndex(1);
        QVERIFY(acModeFlag);
        QVERIFY(f.sent->datas().contains(QStringLiteral("DCAC:MODE AC\n")));
        QCOMPARE(page->limits().limitMaxAcCurr, 25.f);

        // Input on: the window polls the all-values query while the page reports it.
        page->findChild<QPushButton *>(QStringLiteral("pushButtonOutSW"))->click();
        QVERIFY(page->isOutputOn());
        f.sent->clear();
        // Two window timer ticks are enough for the all-values query to go out while the input is
        // on.
        f.tick(2);
        QVERIFY(f.sent->datas().contains(QStringLiteral("MEAS:ALL:INFO?\n")));
    }

    // What a run locks stays locked whatever update the window delivers while
    // the input is on, and comes back once the input is off.
    void runLockSurvivesWindowUpdates_data()
    {
        // Each row runs the test below once, with one kind of window update applied while the
        // input is on.
        QTest::addColumn<QString>("update");
        QTest::newRow("unit count changes") << "unit count";
        QTest::newRow("parallel on, units counted") << "parallel";
        QTest::newRow("limits asked again") << "limits";
        QTest::newRow("link state asked again") << "start";
        QTest::newRow("language switched") << "language";
    }
    void runLockSurvivesWindowUpdates()
    {
        QFETCH(QString, update);
        // The guard clears the shared parallel flag however the test ends, including a failed
        // check, so later rows start with it off.
        const auto restore = qScopeGuard([] { parallelFlag = false; });
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8672"));
        QPointer<CCCVPage> page = enter(f);
        firstTick(page);
        f.window->recvSerialFun(QuellonFixture::reply("LOAD:CURR:RANG:L", "1\n", 0, 1));
        QVERIFY(acDcModelFlag);
        const QList<QWidget *> locked{page->findChild<QComboBox *>(QStringLiteral("comboBoxAcDc")),
                                      page->findChild<QComboBox *>(QStringLiteral("comboBoxVoltGear")),
                                      page->findChild<QCommandLinkButton *>(QStringLiteral("commandLoadButton")),
                                      page->findChild<QCommandLinkButton *>(QStringLiteral("commandReturnButton"))};
        // The widgets must start enabled, or the later disabled checks would prove nothing. The
        // message names the widget, or says it is missing.
        for (QWidget *w : locked)
            QVERIFY2(w && w->isEnabled(), qPrintable(w ? w->objectName() : QStringLiteral("missing")));

        auto *input = page->findChild<QPushButton *>(QStringLiteral("pushButtonOutSW"));
        input->click();
        QVERIFY(page->isOutputOn());
        // The fixture's limit requests are cleared so the counts below reflect only the update of
        // this row.
        f.limits->clear();

        if (update == QLatin1String("unit count")) {
            f.feed(QStringLiteral("SYS:PARNUM:P"), QStringLiteral("2\n"));
            QCOMPARE(f.limits->count(), 1);
            // Two units double the one-unit 40 A limit to 80 A, and the window asks for limits
            // once.
            QCOMPARE(page->limits().limitMaxCurr, 2 * 40.f);
        } else if (update == QLatin1String("parallel")) {
            f.feed(QStringLiteral("SYS:PARALLEL:P"), QStringLiteral("ON\n"));
            f.feed(QStringLiteral("SYS:PARNUM:P"), QStringLiteral("3\n"));
            // The signal is emitted directly, as the page itself would emit it.
            emit page->CVgetDevStatus(); // the page reads its settings back
            f.window->recvSerialFun(QuellonFixture::reply("LOAD:CURR:RANG:L", "1\n", 0, 1));
            QVERIFY(!page->isSynchronising());
            QVERIFY(parallelFlag);
            QCOMPARE(page->limits().limitMaxCurr, 3 * 40.f);
        } else if (update == QLatin1String("limits")) {
            emit page->getLimitParam();
            QCOMPARE(f.limits->count(), 1);
        } else if (update == QLatin1String("start")) {
            emit page->CVgetDevStatus();
            QCOMPARE(f.lastStatus().cmd, QStringLiteral("START"));
        } else {
            f.widget<QComboBox>("comboBoxLanguage")->setCurrentIndex(1);
        }

        // Whatever the update, the input stays on and every widget in the list stays disabled.
        QVERIFY(page->isOutputOn());
        for (QWidget *w : locked)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));

        // A second click turns the input off, which must enable the whole list again.
        input->click();
        QVERIFY(!page->isOutputOn());
        for (QWidget *w : locked)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }

    // Parallel operation turned off, by the operator or as the instrument
    // reports it: one unit's limits hold at once. Set values above them are
    // lowered and the lowered values are sent, and typing stays within them.
    void parallelOffLimitsOneUnit_data()
    {
        QTest::addColumn<bool>("byOperator");
        QTest::newRow("operator turns it off") << true;
        QTest::newRow("instrument reports it off") << false;
    }
    void parallelOffLimitsOneUnit()
    {
        QFETCH(bool, byOperator);
        const auto restore = qScopeGuard([] { parallelFlag = false; });
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8548")); // one unit: 40 A, 400 W, OCP 44 A, OPP 420 W
        QPointer<CCCVPage> page = enter(f);
        firstTick(page);
        f.window->recvSerialFun(QuellonFixture::reply("LOAD:CURR:RANG:L", "1\n", 0, 1));
        auto *enable = f.widget<QComboBox>("comboBoxPaStatus");
        auto *curr = page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"));
        // setValue alone does not emit editingFinished, so the helper calls the page's slot for
        // that box by name after setting the value.
        auto typeInto = [&](const char *box, double v) {
            page->findChild<QDoubleSpinBox *>(QLatin1String(box))->setValue(v);
            QVERIFY(QMetaObject::invokeMethod(page, qPrintable(QStringLiteral("on_%1_editingFinished").arg(box))));
        };

        // Index 1 turns parallel operation on; with two units the current limit scales from 40 to
        // 80 A.
        enable->setCurrentIndex(1);
        f.feed(QStringLiteral("SYS:PARNUM:P"), QStringLiteral("2\n"));
        QCOMPARE(page->limits().limitMaxCurr, 80.f);
        // Each value is above the one-unit limit but within the two-unit one, so turning parallel
        // off must lower all four.
        typeInto("SpinSetCurr", 70);
        typeInto("SpinSetPow", 700);
        typeInto("SpinLimitOCP", 80);
        typeInto("SpinLimitOPP", 800);
        QCOMPARE(curr->value(), 70.0);

        f.clearRecords();
        if (byOperator)
            enable->setCurrentIndex(0);
        else
            f.feed(QStringLiteral("SYS:PARALLEL:P"), QStringLiteral("OFF\n"));
        QVERIFY(!parallelFlag);
        QCOMPARE(f.limits->count(), 1);
        QCOMPARE(page->limits().limitMaxCurr, 40.f);
        QCOMPARE(page->limits().limitMaxRes, 7500.f);
        // The parallel-off command goes first, then each lowered value in this order: 70 to 40 A,
        // 700 to 400 W, OCP 80 to 44 A, OPP 800 to 420 W.
        QCOMPARE(f.sent->datas(), (QStringList{"PAR 0\n", "CURR 40\n", "POW 400\n", "CURR:PROT 44\n",
                                               "POW:PROT 420\n"}));
        QCOMPARE(curr->value(), 40.0);
        QCOMPARE(page->ccParam().curr, 40.f);

        f.sent->clear();
        typeInto("SpinSetCurr", 70);
        // Typing 70 with one unit is clamped to 40 A, and the clamped value is what gets sent.
        QCOMPARE(curr->value(), 40.0);
        QCOMPARE(f.sent->datas(), QStringList{"CURR 40\n"});

        // On again with the same count: the limits scale afresh.
        enable->setCurrentIndex(1);
        f.feed(QStringLiteral("SYS:PARNUM:P"), QStringLiteral("2\n"));
        // With the same count of 2 again, the limit returns to 80 A rather than staying at the
        // one-unit value.
        QCOMPARE(page->limits().limitMaxCurr, 80.f);
    }

    void replacedPageIsDisconnectedAndDeleted()
    {
        QuellonFixture f;
        f.identify(QStringLiteral("KTR8548"));
        QPointer<CCCVPage> page = enter(f);
        firstTick(page);
        // The test leaves through the window first, then enters a different kind of page in place
        // of this one.
        f.window->ExitMain();

        QPointer<OtherPage> other;
        Quellon *w = f.window.get();
        // The factory keeps a guarded pointer to the new page and gives it the window's common
        // wiring before handing it over.
        f.window->enterPage(Quellon::ListPageKind, [&other, w]() -> QWidget * {
            auto *p = new OtherPage;
            other = p;
            w->wirePageCommon(p);
            return p;
        });
        QVERIFY(other);
        QCOMPARE(stack(f)->indexOf(page), -1);
        // The page is out of the stack but not yet deleted; its deletion waits for the event loop.
        QVERIFY(page); // goes with the event loop

        f.clearRecords();
        // Every signal the old page could send is emitted; none may reach the serial, status or
        // limit records. The exit signal must not change the current index from 2.
        emit page->CVsendSriealFun(makeRequestPack("CC:CURR:L", 0, "CURR 1\n", 1));
        emit page->CVgetDevStatus();
        emit page->getLimitParam();
        emit page->ExtiPage();
        QVERIFY(f.sent->packs.isEmpty());
        QVERIFY(f.status->isEmpty());
        QVERIFY(f.limits->isEmpty());
        QCOMPARE(stack(f)->currentIndex(), 2);
        const double before = page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"))->value();
        f.window->recvSerialFun(QuellonFixture::reply("CC:CURR:L", "7.5\n", 0, 1));
        // A reply carrying the old page's id no longer changes its set current.
        QCOMPARE(page->findChild<QDoubleSpinBox *>(QStringLiteral("SpinSetCurr"))->value(), before);

        // Delivering the deferred deletes destroys the old page, which clears the guarded pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);

        // Entering the static mode page again builds a fresh one.
        QPointer<CCCVPage> fresh = enter(f);
        QVERIFY(fresh);
        // The list page is either deleted already or no longer in the stack.
        QVERIFY(!other || stack(f)->indexOf(other) == -1);
    }
};

// Creates the application and runs every private slot as a test. The moc include is needed because
// the Q_OBJECT classes are declared in this file.
QTEST_MAIN(TestCCCVEntry)
#include "tst_cccventry.moc"
