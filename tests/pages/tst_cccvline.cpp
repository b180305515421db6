// The static mode page across a lost line and a read-back that meets faults:
// what the operator does while the line is down reaches the instrument or is
// undone on screen once the line is back, and a setting the read-back did not
// get is asked again, a few times at most, without overwriting the operator.

#include "CCCVPage.h"
#include "DialogRecorder.h"
#include "LineState.h"
#include "ModelFlags.h"
#include "PackCapture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

qint64 g_now = 0;
qint64 fakeClock() { return g_now; }

// The read-back's queries with their reply keys and the instrument's answers.
struct ReadBackReply
{
    const char *query;
    const char *key;
    const char *data;
};
const ReadBackReply kInstrument[] = {
    {"FUNC?\n", "SYS:FUNC:M", "current\n"},
    {"CURR?\n", "CC:CURR:L", "1.000\n"},
    {"VOLT?\n", "CV:VOLT:L", "12.000\n"},
    {"MEAS:CURR?\n", "SYS:CURR:M", "0.000\n"},
    {"MEAS:VOLT?\n", "SYS:VOLT:M", "12.000\n"},
    {"VOLT:PROT?\n", "SYS:OVP:M", "60.000\n"},
    {"CURR:PROT?\n", "SYS:OCP:M", "22.000\n"},
    {"POW:PROT?\n", "SYS:OPP:M", "310.000\n"},
    {"INP?\n", "SYS:OUT:M", "OFF\n"},
    {"VOLT:SLEW:RISE?\n", "CV:SLEW:RISE:L", "SLOW\n"},
    {"VOLT:SLEW:FALL?\n", "CV:SLEW:FALL:L", "NORM\n"},
    {"CURR:SLEW:RISE?\n", "CC:SLEW:RISE:L", "0.500\n"},
    {"CURR:SLEW:FALL?\n", "CC:SLEW:FALL:L", "0.750\n"},
    {"RES?\n", "CR:RES:L", "25.000\n"},
    {"RES:SLEW:RISE?\n", "CR:SLEW:RISE:L", "NORM\n"},
    {"RES:SLEW:FALL?\n", "CR:SLEW:FALL:L", "SLOW\n"},
    {"POW?\n", "CP:POW:L", "150.000\n"},
    {"POW:SLEW:RISE?\n", "CP:SLEW:RISE:L", "SLOW\n"},
    {"POW:SLEW:FALL?\n", "CP:SLEW:FALL:L", "NORM\n"},
    {"DYN:MODE?\n", "CCD:MODE:L", "pulse\n"},
    {"DYN:LOW?\n", "CCD:LOW:DWEL:L", "2.000\n"},
    {"DYN:HIGH?\n", "CCD:HIGH:DWEL:L", "6.000\n"},
    {"DYN:LOW:DWEL?\n", "CCD:LOW:L", "150.000\n"},
    {"DYN:HIGH:DWEL?\n", "CCD:HIGH:L", "250.000\n"},
    {"DYN:SLEW:RISE?\n", "CCD:SLEW:RISE:L", "1.500\n"},
    {"DYN:SLEW:FALL?\n", "CCD:SLEW:FALL:L", "2.500\n"},
    {"VOLT:RANG?\n", "LOAD:VOLT:RANG:L", "1\n"},
    {"CURR:RANG?\n", "LOAD:CURR:RANG:L", "1\n"},
};

QString queryOfKey(const QString &key)
{
    for (const ReadBackReply &r : kInstrument)
        if (key == QLatin1String(r.key))
            return QString::fromLatin1(r.query);
    return QString();
}

} // namespace

class TestCCCVLine : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<DialogRecorder> rec;
    std::unique_ptr<CCCVPage> page;
    std::unique_ptr<PackCapture> sent;
    std::unique_ptr<QSignalSpy> boot;

    template <typename T>
    T *w(const char *name) const
    {
        T *o = page->findChild<T *>(QLatin1String(name));
        if (!o)
            qFatal("no widget %s", name);
        return o;
    }
    template <typename T>
    T *w(const QString &name) const
    {
        return w<T>(qPrintable(name));
    }
    void call(const char *slot) { QVERIFY(QMetaObject::invokeMethod(page.get(), slot)); }
    void call(const char *slot, int arg) { QVERIFY(QMetaObject::invokeMethod(page.get(), slot, Q_ARG(int, arg))); }
    void reply(const QString &key, const QString &data, int status = DataPack::Received)
    {
        page->CVrecvSerialFun(makeReplyPack(key, 0, 1, status, data, 1));
    }
    // Each setting sent since the last clear comes back not written, as the
    // link gives them back while its line is down.
    void notWritten()
    {
        const QList<DataPack> packs = sent->packs;
        for (const DataPack &p : packs)
            if (!p.needReply)
                reply(p.key, p.data, DataPack::NotWritten);
    }
    // Answers every query of a read-back as the instrument holds it; `fault`
    // replaces the reply of one key (status, text).
    void answerReadBack(const QString &faultKey = QString(), int faultStatus = 0, const QString &faultData = QString())
    {
        for (const ReadBackReply &r : kInstrument) {
            if (faultKey == QLatin1String(r.key))
                reply(faultKey, faultData, faultStatus);
            else
                reply(QLatin1String(r.key), QLatin1String(r.data));
        }
    }
    // Linked, identified, the START read-back answered; the input off.
    void takeOver()
    {
        page->CVreceDevFun(true, 1, QStringLiteral("STATUS"));
        page->recvLimitParam(elcLimitParam());
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        answerReadBack();
        QVERIFY(!page->isSynchronising());
        sent->clear();
        boot->clear();
    }
    void tick()
    {
        g_now += 100;
        QVERIFY(QMetaObject::invokeMethod(page.get(), "timerTimeOut"));
    }
    // Ticks up to and including the next link check (every eleventh tick).
    void pollRound()
    {
        for (int i = 0; i < 11; ++i)
            tick();
    }
    QStringList queriesSent() const
    {
        QStringList q;
        for (const DataPack &p : sent->packs)
            if (p.needReply && p.data != QLatin1String("MEAS:ALL:INFO?\n") && p.data != QLatin1String("INP:SHOR?\n")
                && p.data != QLatin1String("FUNC?\n"))
                q << p.data;
        return q;
    }
    int lastBoot() const { return boot->isEmpty() ? -1 : boot->last().at(0).toInt(); }
    // The operator types a value and confirms it.
    void typeInto(const QString &box, double value)
    {
        auto *b = w<QDoubleSpinBox>(box);
        b->setValue(value);
        emit b->editingFinished();
    }

private slots:
    void init()
    {
        acModeFlag = acDcModelFlag = noParallelModelFlag = parallelFlag = false;
        modelSeriesFlag = 0;
        g_now = 1000;
        CCCVPage::setClock(fakeClock);
        CCCVPage::resetSharedTimerState();
        rec.reset(new DialogRecorder);
        page.reset(new CCCVPage);
        page->setOutputSwitchPause(0);
        for (QTimer *t : page->findChildren<QTimer *>())
            if (t->interval() == 100)
                t->stop(); // the tests drive the ticks
        tick(); // the first tick's status and limit requests
        sent.reset(new PackCapture(page.get(), SIGNAL(CVsendSriealFun(DataPack))));
        boot.reset(new QSignalSpy(page.get(), &CCCVPage::sendBootUpStatus));
    }
    void cleanup()
    {
        boot.reset();
        sent.reset();
        page.reset();
        rec.reset();
        CCCVPage::setClock(nullptr);
    }

    // The input switched off while the line is down: the link holds the
    // input-off for the instrument, the switch shows OFF, and the protection
    // poll goes on until a reply after the relink shows it went out.
    void inputOffWhileDown_data()
    {
        QTest::addColumn<bool>("downKnownFirst");
        QTest::newRow("line reported down before the press") << true;
        QTest::newRow("only the not-written replies tell") << false;
    }
    void inputOffWhileDown()
    {
        QFETCH(bool, downKnownFirst);
        takeOver();
        call("on_pushButtonOutSW_clicked");
        QVERIFY(page->isOutputOn());
        QCOMPARE(lastBoot(), 1);
        sent->clear();

        if (downKnownFirst)
            page->recvLineState(LineState::Down);
        call("on_pushButtonOutSW_clicked");
        QVERIFY(rec->messages.isEmpty()); // within the operator's reach
        QCOMPARE(sent->datas(), (QStringList{"INP OFF\n", "INP OFF\n", "INP OFF\n"}));
        QVERIFY(!page->isOutputOn());
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("OFF"));
        notWritten();
        if (!downKnownFirst)
            page->recvLineState(LineState::Down);
        // The instrument's input may still be on.
        QCOMPARE(lastBoot(), 1);

        sent->clear();
        page->recvLineState(LineState::OutOfStep);
        pollRound();
        QVERIFY(queriesSent().isEmpty());
        QCOMPARE(lastBoot(), 1);

        page->recvLineState(LineState::InStep);
        QVERIFY(page->isSynchronising());
        QVERIFY(queriesSent().contains(QStringLiteral("INP?\n")));
        QVERIFY(!sent->datas().contains(QStringLiteral("INP ON\n")));
        answerReadBack();
        QVERIFY(!page->isSynchronising());
        QVERIFY(!page->isOutputOn());
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("OFF"));
        QCOMPARE(lastBoot(), 0);
        QVERIFY(!sent->datas().contains(QStringLiteral("INP ON\n")));
    }

    // The input switched on while the line is down is not written later; the
    // switch shows the instrument's state.
    void inputOnWhileDown()
    {
        takeOver();
        page->recvLineState(LineState::Down);
        call("on_pushButtonOutSW_clicked");
        QVERIFY(page->isOutputOn());
        notWritten();
        QVERIFY(!page->isOutputOn());
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("OFF"));
        page->recvLineState(LineState::OutOfStep);
        page->recvLineState(LineState::InStep);
        sent->clear();
        answerReadBack();
        QVERIFY(!page->isOutputOn());
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("OFF"));
        QVERIFY(!sent->datas().contains(QStringLiteral("INP ON\n")));
    }

    // A value typed while the line is down did not reach the instrument: once
    // the line is in step again the box shows the instrument's value, and it
    // is the value the box goes back to.
    void settingTypedWhileDown_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<double>("typed");
        QTest::addColumn<double>("held");
        QTest::addColumn<QString>("query");
        QTest::newRow("CC current") << "SpinSetCurr" << 3.3 << 1.0 << "CURR?\n";
        QTest::newRow("CV voltage") << "doubleSpinSetVolt" << 30.0 << 12.0 << "VOLT?\n";
        QTest::newRow("CCD high dwell") << "SpinSetCCDT2" << 400.0 << 250.0 << "DYN:HIGH:DWEL?\n";
        QTest::newRow("OCP") << "SpinLimitOCP" << 5.0 << 22.0 << "CURR:PROT?\n";
    }
    void settingTypedWhileDown()
    {
        QFETCH(QString, box);
        QFETCH(double, typed);
        QFETCH(double, held);
        QFETCH(QString, query);
        takeOver();
        page->recvLineState(LineState::Down);
        typeInto(box, typed);
        QCOMPARE(sent->count(), 1);
        notWritten();
        sent->clear();
        page->recvLineState(LineState::OutOfStep);
        pollRound();
        QVERIFY(queriesSent().isEmpty()); // nothing asked until the line is in step
        page->recvLineState(LineState::InStep);
        QVERIFY(queriesSent().contains(query));
        answerReadBack();
        QCOMPARE(w<QDoubleSpinBox>(box)->value(), held);
        QCOMPARE(w<QDoubleSpinBox>(box)->property("originalValue").toDouble(), held);
    }

    // A function chosen while the line is down: after the relink the tab and
    // the mode label show the instrument's function.
    void functionChosenWhileDown_data()
    {
        QTest::addColumn<bool>("shortReplyFirst");
        QTest::newRow("function reply first") << false;
        QTest::newRow("a short-circuit poll reply first") << true;
    }
    void functionChosenWhileDown()
    {
        QFETCH(bool, shortReplyFirst);
        takeOver();
        page->recvLineState(LineState::Down);
        rec->answerMessage(QMessageBox::Yes);
        call("on_tabWidgetMode_tabBarClicked", 1);
        QCOMPARE(sent->datas(), QStringList{"FUNC 2\n"});
        QCOMPARE(w<QTabWidget>("tabWidgetMode")->currentIndex(), 1);
        notWritten();
        page->recvLineState(LineState::InStep);
        if (shortReplyFirst)
            reply(QStringLiteral("SYS:SHOUT:M"), QStringLiteral("OFF\n"));
        answerReadBack();
        QCOMPARE(page->currentFunction(), int(CCCVPage::FuncCC));
        QCOMPARE(w<QTabWidget>("tabWidgetMode")->currentIndex(), 0);
        QCOMPARE(w<QLabel>("label_Current_Mode")->text(), QStringLiteral("恒电流(CC)"));
    }

    // A line that was only out of step lost no setting: nothing is read back.
    void outOfStepAloneReadsNothingBack()
    {
        takeOver();
        page->recvLineState(LineState::OutOfStep);
        page->recvLineState(LineState::InStep);
        pollRound();
        QVERIFY(queriesSent().isEmpty());
        QVERIFY(!page->isSynchronising());
    }

    // A setting the read-back did not get is asked again once the line is
    // in step, and its value then becomes the box's stored value.
    void readBackAsksAgain_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<double>("value");
        QTest::newRow("no reply") << "CC:SLEW:FALL:L" << 2 << "" << "0.75" << "SpinSetCCFallSlope" << 0.75;
        QTest::newRow("not numeric") << "CCD:LOW:L" << 3 << "abc" << "150" << "SpinSetCCDT1" << 150.0;
        QTest::newRow("received, no number") << "CP:POW:L" << 0 << "garbled" << "150" << "SpinSetPow" << 150.0;
        QTest::newRow("protection limit") << "SYS:OVP:M" << 2 << "" << "60" << "SpinLimitOVP" << 60.0;
        QTest::newRow("slew word unknown") << "CR:SLEW:FALL:L" << 0 << "MEDIUM" << "SLOW" << "comboBoxCRDownSlope" << 2.0;
        QTest::newRow("range") << "LOAD:VOLT:RANG:L" << 2 << "" << "0" << "comboBoxVoltGear" << 1.0;
    }
    void readBackAsksAgain()
    {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, data);
        QFETCH(QString, answer);
        QFETCH(QString, widget);
        QFETCH(double, value);
        page->CVreceDevFun(true, 1, QStringLiteral("STATUS"));
        page->recvLimitParam(elcLimitParam());
        // The line fell out of step during the read-back.
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        page->recvLineState(LineState::OutOfStep);
        answerReadBack(key, status, data);
        QVERIFY(!page->isSynchronising());
        sent->clear();
        pollRound();
        QVERIFY(queriesSent().isEmpty()); // not while out of step

        page->recvLineState(LineState::InStep);
        pollRound();
        QCOMPARE(queriesSent(), QStringList{queryOfKey(key)});
        reply(key, answer);
        auto *box = page->findChild<QDoubleSpinBox *>(widget);
        auto *combo = page->findChild<QComboBox *>(widget);
        QVERIFY(box || combo);
        if (box) {
            QCOMPARE(box->value(), value);
            // Losing the focus restores, and sends, the value read.
            QCOMPARE(box->property("originalValue").toDouble(), value);
        } else {
            QCOMPARE(double(combo->currentIndex()), value);
        }
        sent->clear();
        pollRound();
        pollRound();
        QVERIFY(queriesSent().isEmpty());
    }

    // The function read back late takes the tab over too.
    void functionAskedAgain()
    {
        page->CVreceDevFun(true, 1, QStringLiteral("STATUS"));
        page->recvLimitParam(elcLimitParam());
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        answerReadBack(QStringLiteral("SYS:FUNC:M"), DataPack::NoReply);
        reply(QStringLiteral("SYS:SHOUT:M"), QStringLiteral("OFF\n")); // the poll's, taking the pending flag
        sent->clear();
        pollRound();
        reply(QStringLiteral("SYS:FUNC:M"), QStringLiteral("power\n"));
        QCOMPARE(page->currentFunction(), int(CCCVPage::FuncCP));
        QCOMPARE(w<QTabWidget>("tabWidgetMode")->currentIndex(), CCCVPage::tabForFunction(CCCVPage::FuncCP));
        QCOMPARE(w<QLabel>("label_Current_Mode")->text(), QStringLiteral("恒功率(CP)"));
    }

    // An instrument that never answers a setting is not asked forever.
    void readBackGivesUp()
    {
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        answerReadBack(QStringLiteral("CC:CURR:L"), DataPack::NoReply);
        sent->clear();
        int asks = 0;
        for (int round = 0; round < 8; ++round) {
            pollRound();
            const int n = queriesSent().count(QStringLiteral("CURR?\n"));
            asks += n;
            for (int i = 0; i < n; ++i)
                reply(QStringLiteral("CC:CURR:L"), QString(), DataPack::NoReply);
            sent->clear();
        }
        QCOMPARE(asks, 3);
    }

    // A box the operator changed after the read-back missed it keeps the
    // operator's value: not asked again, and a reply asked before the change
    // is not applied.
    void operatorValueStands_data()
    {
        QTest::addColumn<bool>("askedBeforeTheEdit");
        QTest::newRow("changed before the ask again") << false;
        QTest::newRow("changed while the ask again is on its way") << true;
    }
    void operatorValueStands()
    {
        QFETCH(bool, askedBeforeTheEdit);
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        answerReadBack(QStringLiteral("CC:CURR:L"), DataPack::NoReply);
        sent->clear();
        if (askedBeforeTheEdit) {
            pollRound();
            QCOMPARE(queriesSent(), QStringList{"CURR?\n"});
        }
        typeInto(QStringLiteral("SpinSetCurr"), 4.5);
        QVERIFY(sent->datas().contains(QStringLiteral("CURR 4.5\n")));
        if (askedBeforeTheEdit)
            reply(QStringLiteral("CC:CURR:L"), QStringLiteral("1.000\n"));
        sent->clear();
        pollRound();
        pollRound();
        QVERIFY(queriesSent().isEmpty());
        QCOMPARE(w<QDoubleSpinBox>("SpinSetCurr")->value(), 4.5);
        QCOMPARE(page->ccParam().curr, 4.5f);
    }

    // The input switched while an ask again of the input state is on its way:
    // the reply from before the switch does not switch it back.
    void inputSwitchOutrunsAskAgain()
    {
        page->CVreceDevFun(true, 1, QStringLiteral("STATUS"));
        page->CVreceDevFun(true, 1, QStringLiteral("START"));
        answerReadBack(QStringLiteral("SYS:OUT:M"), DataPack::NoReply);
        sent->clear();
        pollRound();
        QCOMPARE(queriesSent(), QStringList{"INP?\n"});
        call("on_pushButtonOutSW_clicked");
        QVERIFY(page->isOutputOn());
        sent->clear();
        reply(QStringLiteral("SYS:OUT:M"), QStringLiteral("OFF\n"));
        QVERIFY(page->isOutputOn());
        QVERIFY(sent->packs.isEmpty());
    }

    // The link given up takes what its line owed with it.
    void linkLossForgetsTheOutage()
    {
        takeOver();
        call("on_pushButtonOutSW_clicked");
        page->recvLineState(LineState::Down);
        call("on_pushButtonOutSW_clicked");
        notWritten();
        QCOMPARE(lastBoot(), 1);
        QTest::ignoreMessage(QtDebugMsg, "OUT_SW_0_LINK_OFF");
        sent->clear();
        page->CVreceDevFun(false, 0, QStringLiteral("OUT_SW_0_LINK_OFF"));
        QCOMPARE(lastBoot(), 0);
        // The let-go's input-off that the line could not carry changes nothing.
        notWritten();
        QCOMPARE(lastBoot(), 0);
        QCOMPARE(page->lineState(), int(LineState::InStep));
    }
};

QTEST_MAIN(TestCCCVLine)
#include "tst_cccvline.moc"
