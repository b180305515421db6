// The battery test page across an outage of the line to the instrument:
// what the operator does while the line is down, and what the page shows
// once it is back. The link is played by the test: every command sent while
// the line is down comes back unwritten, as the link workers return it.
#include "BATPageFixture.h"
#include "LineState.h"

namespace {

const QStringList kReadBack = {"VOLT:PROT?\n", "CURR:PROT?\n", "POW:PROT?\n", "BAT?\n", "BAT:VST?\n",
                               "BAT:CST?\n", "BAT:TIM?\n", "BAT:VEN?\n", "BAT:CEN?\n", "BAT:TEN?\n"};

} // namespace

class TestBATLine : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<BATPageFixture> f;

    // Every setting sent since the last clear comes back unwritten.
    void returnUnwritten()
    {
        const QList<DataPack> packs = f->sent->packs;
        for (const DataPack &p : packs)
            if (p.needReply == 0)
                f->reply(p.key, p.data, DataPack::NotWritten);
    }
    // The line comes back as a relink brings it: out of step, then in step.
    void lineBack()
    {
        f->page->recvLineState(LineState::OutOfStep);
        f->page->recvLineState(LineState::InStep);
    }
    // The read-back after the line is back answered up to its end.
    void endReadBack()
    {
        f->reply(QStringLiteral("SYS:BAT:TMSTOP_EN:L"), QStringLiteral("ON\n"));
        QVERIFY(!f->page->isSyncing());
    }
    void reachState(int state)
    {
        f->takeOver();
        if (state == BATPage::Stopped)
            return;
        QVERIFY(f->call("on_pushButtonOutSW_clicked"));
        f->ticks(10);
        f->reply(QStringLiteral("SYS:STATUS:M"), QStringLiteral("1\n"));
        if (state == BATPage::Paused)
            QVERIFY(f->call("on_bntOutSW_PAUSE_clicked"));
        QCOMPARE(f->page->runState(), state);
        f->ticks(11);
        f->sent->clear();
        f->rec->clear();
    }
    static QString stateText(int state)
    {
        return state == BATPage::Running ? QStringLiteral("测试中")
               : state == BATPage::Paused ? QStringLiteral("暂停中")
                                          : QStringLiteral("未开始");
    }

private slots:
    void init() { f = std::make_unique<BATPageFixture>(); }
    void cleanup() { f.reset(); }

    // A run button pressed while the line is down. A stop stays shown (the
    // link writes its input-off first once the line is back); a start or a
    // pause that was not written is taken back, and is not sent later. Once
    // the line is back, the instrument's test status decides what is shown.
    void runCommandWhileDown_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("whileDown");
        QTest::addColumn<int>("instrumentStatus");
        QTest::addColumn<int>("after");
        const int stopped = BATPage::Stopped, running = BATPage::Running, paused = BATPage::Paused;
        QTest::newRow("stop, the stop reached the instrument")
            << running << "on_bntOutSW_STOP_clicked" << stopped << 0 << stopped;
        QTest::newRow("stop, the instrument's test still runs")
            << running << "on_bntOutSW_STOP_clicked" << stopped << 1 << running;
        QTest::newRow("stop while paused, the test still paused")
            << paused << "on_bntOutSW_STOP_clicked" << stopped << 1 << paused;
        QTest::newRow("start, the instrument idle") << stopped << "on_pushButtonOutSW_clicked" << stopped << 0 << stopped;
        QTest::newRow("pause, the test goes on") << running << "on_bntOutSW_PAUSE_clicked" << running << 1 << running;
        QTest::newRow("resume, the test stays paused")
            << paused << "on_pushButtonOutSW_clicked" << paused << 1 << paused;
        QTest::newRow("pause, the test ended meanwhile")
            << running << "on_bntOutSW_PAUSE_clicked" << running << 0 << stopped;
    }
    void runCommandWhileDown()
    {
        QFETCH(int, before);
        QFETCH(QString, button);
        QFETCH(int, whileDown);
        QFETCH(int, instrumentStatus);
        QFETCH(int, after);
        reachState(before);

        f->page->recvLineState(LineState::Down);
        // The button is within reach while the line is down.
        QVERIFY(f->call(qPrintable(button)));
        QVERIFY(f->rec->messages.isEmpty());
        QVERIFY(!f->datas().isEmpty());
        returnUnwritten();
        f->ticks(11);
        QCOMPARE(f->page->runState(), whileDown);
        QCOMPARE(f->text("label_test_status"), stateText(whileDown));

        f->sent->clear();
        lineBack();
        endReadBack();
        // Nothing of the run goes again: the input-off is the link's to write.
        for (const char *c : {"INP ON\n", "INP PAUSE\n", "INP OFF\n"})
            QVERIFY2(!f->datas().contains(QLatin1String(c)), c);
        f->reply(QStringLiteral("SYS:STATUS:M"), QString::number(instrumentStatus) + QLatin1Char('\n'));
        f->ticks(11);
        QCOMPARE(f->page->runState(), after);
        QCOMPARE(f->text("label_test_status"), stateText(after));
        QVERIFY(f->rec->messages.isEmpty());
        // A later status goes through the outcome rules only.
        f->reply(QStringLiteral("SYS:STATUS:M"), QString::number(instrumentStatus == 1 ? 0 : 1) + QLatin1Char('\n'));
        f->ticks(11);
        QCOMPARE(f->page->runState(), after);
    }

    // A test that ended while the line was down is reported once the line is
    // back, as any outcome.
    void outcomeAfterOutage()
    {
        reachState(BATPage::Running);
        f->page->recvLineState(LineState::Down);
        QVERIFY(f->call("on_bntOutSW_STOP_clicked"));
        returnUnwritten();
        lineBack();
        endReadBack();
        f->reply(QStringLiteral("SYS:STATUS:M"), QStringLiteral("3\n"));
        f->ticks(11);
        QCOMPARE(f->page->runState(), int(BATPage::Stopped));
        QCOMPARE(f->rec->texts(), QStringList{"电池测试失败"});
    }

    // A setting typed while the line is down goes to the instrument once the
    // line is back, the latest value of each; then every setting is read
    // back, so that the boxes show what the instrument holds.
    void settingsWhileDown_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::newRow("discharge current")
            << "SpinSetBatCurr" << "on_SpinSetBatCurr_editingFinished" << 3.5 << "BAT 3.5\n" << "SYS:BAT:CURR:L";
        QTest::newRow("cut-off voltage")
            << "SpinSetVstop" << "on_SpinSetVstop_editingFinished" << 9.25 << "BAT:VST 9.25\n" << "SYS:BAT:VSTOP:L";
        QTest::newRow("cut-off time")
            << "SpinSetTstop" << "on_SpinSetTstop_editingFinished" << 120.0 << "BAT:TIM 120\n" << "SYS:BAT:TMSTOP:L";
    }
    void settingsWhileDown()
    {
        QFETCH(QString, box);
        QFETCH(QString, slot);
        QFETCH(double, value);
        QFETCH(QString, command);
        QFETCH(QString, key);
        elcLimitParam limits;
        limits.limitMaxCurr = 40;
        limits.limitMaxVolt = 150;
        f->page->recvLimitParam(limits);
        f->takeOver(true, true, true);
        f->page->recvLineState(LineState::Down);
        auto *spin = f->w<QDoubleSpinBox>(qPrintable(box));
        // Typed twice: the latest value counts.
        spin->setValue(value + 1);
        QVERIFY(f->call(qPrintable(slot)));
        spin->setValue(value);
        QVERIFY(f->call(qPrintable(slot)));
        // A cut-off switched while down goes as well.
        f->w<QComboBox>("cstopComboBox")->setCurrentIndex(0);
        returnUnwritten();
        f->sent->clear();

        lineBack();
        QCOMPARE(f->datas(), QStringList({command, QStringLiteral("BAT:CEN 0\n")}) + kReadBack);
        QVERIFY(f->page->isSyncing());
        // The instrument's answer is what the box shows.
        f->reply(key, QString::number(value) + QLatin1Char('\n'));
        f->reply(QStringLiteral("SYS:BAT:CSTOP_EN:L"), QStringLiteral("OFF\n"));
        endReadBack();
        QCOMPARE(spin->value(), value);
        QCOMPARE(f->w<QComboBox>("cstopComboBox")->currentIndex(), 0);

        // Sent once: a second outage has nothing left to send.
        f->page->recvLineState(LineState::Down);
        f->sent->clear();
        lineBack();
        QCOMPARE(f->datas(), kReadBack);
    }

    // The line falling out of step and back, without an outage, neither
    // sends settings again nor reads them back; nor does a line back while
    // the instrument is not identified.
    void noResyncWithoutOutage()
    {
        f->takeOver();
        f->page->recvLineState(LineState::OutOfStep);
        f->page->recvLineState(LineState::InStep);
        QVERIFY(f->datas().isEmpty());
        f->page->BATreceDevFun(false, 0, QStringLiteral("STATUS"));
        f->page->recvLineState(LineState::Down);
        lineBack();
        QVERIFY(f->datas().isEmpty());
    }
};

QTEST_MAIN(TestBATLine)
#include "tst_batline.moc"
