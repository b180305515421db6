// The list page's load, run switch, auto-mode sequencer, manual trigger and
// poll timer, driven tick by tick with a clock of the test's own.

#include "AppDirectory.h"
#include "DialogRecorder.h"
#include "ListPage.h"
#include "ModelFlags.h"
#include "PackCapture.h"
#include "TestWait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCharts/QBarSet>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <memory>

namespace {

// Returns n copies of s in order, and an empty list when n is zero or less; the expected wire
// lines are built with it, as times(3, "INP OFF\n") for the three input-off commands a stop sends.
QStringList times(int n, const QString &s)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << s;
    return l;
}

} // namespace

// Each test gets a fresh page whose poll timer is stopped, whose clock is the field now and whose
// pauses only record their length. A load therefore finishes at once, a run moves only as tick()
// is called, and every pack the page emits is caught by the capture.
class TestListPageRun : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DialogRecorder> rec;
    std::unique_ptr<ListPage> page;
    std::unique_ptr<PackCapture> sent;
    // The page's clock through setClock; init starts it at 1000 and only tick() moves it, except
    // in the test that installs a clock advancing on each read.
    qint64 now = 0;
    // The length of each pause the page asked for, in order; for the auto load of eight steps this
    // is 20, 20, eight times 100, then 500.
    QList<int> sleeps;
    // Run after each recorded pause with the number of pauses so far, so a test can act at one
    // point of a load; init clears it.
    std::function<void(int)> onSleep;

    template <typename T>
    T *w(const char *name) const
    {
        // Searches all the page's descendants by object name; a missing widget ends the whole run
        // through qFatal rather than failing a single test.
        T *o = page->findChild<T *>(QLatin1String(name));
        if (!o)
            qFatal("no widget %s", name);
        return o;
    }
    QTableWidget *table() const { return page->stepTable(); }
    // On failure QVERIFY returns only from call itself, so the test goes on to its next line after
    // the failure is marked.
    void call(const char *slot) { QVERIFY(QMetaObject::invokeMethod(page.get(), slot)); }
    // Reports the link up with status 1 through the page's device slot; tests that leave it out
    // see the page refuse loads, switching and triggers.
    void makeReady() { page->LISTreceDevFun(true, 1, QStringLiteral("STATUS")); }
    void tick(qint64 ms = 100)
    {
        // The clock moves before the page ticks, so the tick sees the new time; with the default
        // 100 ms, five ticks make the half second before the first step.
        now += ms;
        page->tick();
    }
    void setRows(const QStringList &rows)
    {
        // Starts from an empty table; each row is split on commas, and a missing field reaches
        // addStepRow as an empty string. updateStepCounts then brings the page's step counts in
        // line with the new rows.
        table()->setRowCount(0);
        for (const QString &r : rows) {
            const QStringList c = r.split(',');
            page->addStepRow(table(), c.value(0), c.value(1), c.value(2));
        }
        page->updateStepCounts();
    }
    void readList(const char *mode, int count, const QStringList &rows)
    {
        // The header gives the step count apart from the rows, so a test can count more steps than
        // rows or fewer; the cycle count is always 1. For mode manual, count 2 and rows "1,2" and
        // "3,4" the file holds #TotalCounts,2,,, then #Cycles,1,,, then #Mode,manual,,, then
        // #1,1,2 and #2,3,4.
        QString text = QStringLiteral("#TotalCounts,%1,,,\n#Cycles,1,,,\n#Mode,%2,,,\n").arg(count).arg(mode);
        for (int k = 0; k < rows.size(); ++k)
            text += QStringLiteral("#%1,%2\n").arg(k + 1).arg(rows.at(k));
        const QString path = dir->filePath(QStringLiteral("l.csv"));
        QFile f(path);
        // Truncate makes each call replace the list of an earlier call in the same test; on a
        // failed open QVERIFY returns from this helper before the page reads anything.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        page->readListFile(path);
    }
    // Commands sent since the last clear, as text.
    QStringList wire() const { return sent->datas(); }

private slots:
    void init()
    {
        // Model flags are globals read by the page; clearing them stops one test's parallel or AC
        // setting from reaching the next.
        acModeFlag = acDcModelFlag = noParallelModelFlag = parallelFlag = false;
        modelSeriesFlag = 0;
        dir.reset(new QTemporaryDir);
        // Points the application directory at the temporary one, so files the page writes or reads
        // stay inside this test.
        AppDirectory::setOverride(dir->path());
        rec.reset(new DialogRecorder);
        page.reset(new ListPage);
        page->pollTimer()->stop(); // the tests drive the ticks
        now = 1000;
        page->setClock([this]() { return now; });
        sleeps.clear();
        onSleep = nullptr;
        // Replaces the page's real pause: nothing waits, each length is recorded and onSleep gets
        // the running count, so a load with hundreds of milliseconds of pauses ends at once.
        page->setSleepFunction([this](int ms) {
            sleeps << ms;
            if (onSleep)
                onSleep(sleeps.size());
        });
        // Created after the page; catches every pack the page emits through its send signal from
        // here on.
        sent.reset(new PackCapture(page.get(), SIGNAL(LISTsendSriealFun(DataPack))));
    }
    void cleanup()
    {
        // Cleared here as well because a failing comparison in the short-circuit test returns
        // before that test clears the flag itself.
        shortCircuitFlag = false;
        // Torn down in the reverse of init's order: the capture before the page it listens to, and
        // the directory override cleared before the temporary directory is removed.
        sent.reset();
        page.reset();
        rec.reset();
        AppDirectory::setOverride(QString());
        dir.reset();
    }

    // --- Load

    void loadNotLinked()
    {
        call("on_commandLoadToDev_clicked");
        // Without makeReady the page has no link: it only records a message and emits nothing.
        QCOMPARE(rec->texts(), QStringList{"设备未连接"});
        QCOMPARE(sent->count(), 0);
    }

    void loadAutoWireOrder()
    {
        elcLimitParam l;
        l.limitMaxCurr = 100; // so that the cell keeps 90
        page->recvLimitParam(l);
        makeReady();
        w<QSpinBox>("spinBoolNum")->setValue(3);
        table()->item(1, 0)->setText(QStringLiteral("90"));
        call("on_commandLoadToDev_clicked");
        // The default table has eight rows; each step is three pairs of an index line and one
        // value (voltage, current, time), so 3 + 8 × 6 + 1 = 52 commands go out.
        QStringList expected{"LIST:MODE auto\n", "LIST:STEP 8\n", "LIST:CYCle 3\n"};
        for (int k = 1; k <= 8; ++k) {
            const QString curr = k == 2 ? QStringLiteral("85") : QString::number(k - 1);
            expected << QStringLiteral("LIST:INDex %1\n").arg(k) << QStringLiteral("LIST:VOLTage %1\n").arg(curr)
                     << QStringLiteral("LIST:INDex %1\n").arg(k) << QStringLiteral("LIST:CURRent 31\n")
                     << QStringLiteral("LIST:INDex %1\n").arg(k) << QStringLiteral("LIST:TIMEr 1\n");
        }
        expected << "LIST:LOAD\n";
        QCOMPARE(wire(), expected);
        // Pauses come only after the mode and the step count, not after the cycle count, then one
        // per step and a last one before the load, eleven in all.
        QCOMPARE(sleeps, QList<int>({20, 20}) + QList<int>({100, 100, 100, 100, 100, 100, 100, 100}) + QList<int>{500});
        // Keys of the list commands.
        QCOMPARE(sent->packs.at(0).key, QStringLiteral("LIST:MODE"));
        // Pack 4 is the first step's voltage, because mode, step count and cycle count take packs
        // 0 to 2 and the first index takes pack 3; pack 8 is that step's time.
        QCOMPARE(sent->packs.at(4).key, QStringLiteral("LIST:VOLTage"));
        QCOMPARE(sent->packs.at(8).key, QStringLiteral("LIST:TIMEr"));
        // No list command asks for a reply, and every one carries the list page's id.
        for (const DataPack &p : sent->packs) {
            QCOMPARE(p.needReply, 0);
            QCOMPARE(p.pageId, int(DataPack::ListPageId));
        }
        // The self-closing box: no buttons.
        QCOMPARE(rec->texts(), QStringList{"列表加载完成"});
        // In auto mode the finished box has no buttons; the trigger-mode load below gets an Ok
        // button instead.
        QCOMPARE(rec->messages.first().buttons, QMessageBox::StandardButtons(QMessageBox::NoButton));
        // The progress dialog went; the box closes itself later.
        QCOMPARE(rec->boxes.size(), 1);
        // The only dialog left under the page is that box, so the progress dialog was deleted and
        // not just hidden.
        QCOMPARE(page->findChildren<QDialog *>(), QList<QDialog *>{rec->boxes.first().data()});
    }

    // The self-closing box goes after its second by its own reference, also
    // when another modal box is open above it by then; that box stays.
    void loadBoxClosesUnderAnotherBox()
    {
        makeReady();
        // Boxes are really shown here, so the second box can become the active modal widget above
        // the first.
        rec->showBoxes(true);
        call("on_commandLoadToDev_clicked");
        QCOMPARE(rec->texts(), QStringList{"列表加载完成"});
        QCOMPARE(rec->boxes.size(), 1);
        QVERIFY(rec->boxOpen(0));
        Dialogs::Message other;
        other.text = QStringLiteral("仪器未响应，开机失败!");
        Dialogs::open(other);
        QCOMPARE(rec->boxes.size(), 2);
        QCOMPARE(QApplication::activeModalWidget(), rec->boxes.at(1).data());
        // Gives the first box ample time to close on its own; it must close though it is not the
        // active modal widget.
        QTRY_VERIFY_WITH_TIMEOUT(!rec->boxOpen(0), 30000);
        QVERIFY(rec->boxOpen(1));
        QVERIFY(rec->boxes.at(1)->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), rec->boxes.at(1).data());
    }

    void loadTriggerMode()
    {
        makeReady();
        readList("trigger", 2, {"1,2,3", "4,5,6"});
        call("on_commandLoadToDev_clicked");
        // Trigger mode sends mode extern, no cycle count and no time; each row's third field is
        // left out, so the row "1,2,3" gives voltage 1 and current 2.
        QCOMPARE(wire(), (QStringList{"LIST:MODE extern\n", "LIST:STEP 2\n", "LIST:INDex 1\n", "LIST:VOLTage 1\n",
                                      "LIST:INDex 1\n", "LIST:CURRent 2\n", "LIST:INDex 2\n", "LIST:VOLTage 4\n",
                                      "LIST:INDex 2\n", "LIST:CURRent 5\n", "LIST:LOAD\n"}));
        QCOMPARE(rec->texts(), QStringList{"列表加载完成"});
        // Unlike the auto-mode box, this one waits with an Ok button.
        QCOMPARE(rec->messages.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void loadDelays_data()
    {
        // Each row pairs a mode and a step count with the per-step pause it must give: auto with
        // 10 steps pauses 100 ms, with 11 steps 200, with 31 steps 300 and with 51 steps 400,
        // while manual and trigger have their own values.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("delay");
        QTest::newRow("auto 10") << "auto" << 10 << 100;
        QTest::newRow("auto 11") << "auto" << 11 << 200;
        QTest::newRow("auto 31") << "auto" << 31 << 300;
        QTest::newRow("auto 51") << "auto" << 51 << 400;
        QTest::newRow("manual 11") << "manual" << 11 << 150;
        QTest::newRow("manual 50") << "manual" << 50 << 250;
        QTest::newRow("manual 100") << "manual" << 100 << 300;
        QTest::newRow("trigger 30") << "trigger" << 30 << 150;
    }
    void loadDelays()
    {
        QFETCH(QString, mode);
        QFETCH(int, count);
        QFETCH(int, delay);
        makeReady();
        readList(mode.toLatin1(), count, times(count, "1,1,1"));
        call("on_commandLoadToDev_clicked");
        // The first two pauses are the 20 ms ones after mode and step count; then one pause per
        // step and the final 500 ms.
        QCOMPARE(sleeps.mid(2, count), QVector<int>(count, delay).toList());
        QCOMPARE(sleeps.mid(2 + count), QList<int>{500});
    }

    void load120CountedSteps()
    {
        makeReady();
        readList("auto", 120, times(120, "1,1,1"));
        call("on_commandLoadToDev_clicked");
        // A file of 120 steps is cut to 100: the count sent is 100 and no index beyond 100 goes
        // out.
        QCOMPARE(page->autoStepCount(), 100);
        QVERIFY(wire().contains("LIST:STEP 100\n"));
        QCOMPARE(wire().count("LIST:TIMEr 1\n"), 100);
        QVERIFY(!wire().contains("LIST:INDex 101\n"));
    }

    void loadCountBeyondTheTable()
    {
        makeReady();
        // Three counted steps but one row, so rows two and three are absent from the table.
        readList("manual", 3, {"1,2,3"});
        call("on_commandLoadToDev_clicked");
        // The missing rows send zeros.
        QVERIFY(wire().contains("LIST:VOLTage 0\n"));
        // The two absent rows each send current 0; voltage 0 is only checked to appear.
        QCOMPARE(wire().count("LIST:CURRent 0\n"), 2);
    }

    void loadEmpty()
    {
        makeReady();
        // Clearing leaves the list empty; the mode command still goes before the page finds no
        // rows and stops with a message.
        page->stepMenuChosen(ListPage::StepMenuClear);
        call("on_commandLoadToDev_clicked");
        QCOMPARE(rec->texts(), QStringList{"列表不能为空"});
        QCOMPARE(wire(), QStringList{"LIST:MODE auto\n"});
    }

    void loadInterrupted()
    {
        makeReady();
        // The operator closes the progress dialog during the third step's pause.
        onSleep = [this](int n) {
            // Pause 5 is the third step's, after the two 20 ms pauses and the 100 ms pauses of the
            // first two steps.
            if (n == 5) {
                auto dialogs = page->findChildren<QDialog *>();
                QCOMPARE(dialogs.size(), 1);
                QCOMPARE(dialogs.first()->windowTitle(), QStringLiteral("加载进度"));
                QVERIFY(dialogs.first()->isModal());
                QCOMPARE(dialogs.first()->size(), QSize(300, 100));
                QCOMPARE(dialogs.first()->findChild<QProgressBar *>()->value(), 36);
                // Closing the dialog is what the page takes as the operator's interruption.
                dialogs.first()->close();
            }
        };
        call("on_commandLoadToDev_clicked");
        QCOMPARE(rec->texts(), QStringList{"加载中断，请重新加载"});
        QVERIFY(!wire().contains("LIST:LOAD\n"));
        QCOMPARE(wire().count("LIST:TIMEr 1\n"), 4); // the fourth step went before the check
        // The progress dialog is gone after the interruption too.
        QVERIFY(page->findChildren<QDialog *>().isEmpty());
    }

    void loadReplies()
    {
        makeReady();
        QSignalSpy boot(page.get(), &ListPage::sendBootUpStatus);
        auto load = [this](const QString &text, int status = 0) {
            // Replies keyed LIST:LOAD:L with page id 3; status defaults to 0, and NoReply is the
            // status shown below not to count.
            page->LISTrecvSerialFun(makeReplyPack(QStringLiteral("LIST:LOAD:L"), 0, 1, status, text, 3));
        };
        for (int k = 0; k < 10; ++k)
            load(QStringLiteral("OFF\n"));
        load(QStringLiteral("OFF\n"), DataPack::NoReply); // not counted
        QVERIFY(rec->messages.isEmpty());
        // The eleventh counted OFF raises the failure message once and reports boot status 0.
        load(QStringLiteral("OFF\n"));
        QCOMPARE(rec->texts(), QStringList{"仪器未响应，开机失败!"});
        QCOMPARE(boot.count(), 1);
        QCOMPARE(boot.last().first().toInt(), 0);
        // After the message the count restarts, so ten more OFF replies stay below the threshold.
        for (int k = 0; k < 10; ++k)
            load(QStringLiteral("OFF\n"));
        QCOMPARE(rec->messages.size(), 1); // counting starts again

        // Spaces around ON are ignored: the reply turns the output on, disables the return button
        // and reports boot status 1.
        load(QStringLiteral(" ON \n"));
        QVERIFY(page->isOutputOn());
        QVERIFY(!w<QWidget>("commandReturnButton")->isEnabled());
        QCOMPARE(boot.last().first().toInt(), 1);
        // Other L keys are left alone.
        page->LISTrecvSerialFun(makeReplyPack(QStringLiteral("CC:CURR:L"), 0, 1, 0, QStringLiteral("OFF"), 3));
        QVERIFY(page->isOutputOn());
    }

    // --- Run switch

    void switchNeedsLink()
    {
        w<QPushButton>("pushButtonOutSW")->click();
        QCOMPARE(rec->texts(), QStringList{"设备未连接"});
        QVERIFY(!page->isOutputOn());
    }

    void switchOnAndOff()
    {
        makeReady();
        QSignalSpy boot(page.get(), &ListPage::sendBootUpStatus);
        w<QPushButton>("pushButtonOutSW")->click();
        // Switching on sends current 0 first, then the input-on command three times, and locks the
        // table, mode, cycle count and load controls for the run.
        QVERIFY(page->isOutputOn() && page->isSequenceRunning());
        QCOMPARE(wire(), QStringList{"CURR 0\n"} + times(3, "INP ON\n"));
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("ON"));
        QCOMPARE(w<QPushButton>("pushButtonOutSW")->styleSheet(), QStringLiteral("border-image: url(:/listImage/On.png);"));
        for (const char *name : {"pushButtonAdd", "pushButtonDeleteRow_Man", "tableAUTO", "comMode", "spinBoolNum",
                                 "commandReturnButton", "commandLoadButton", "commandLoadToList"})
            QVERIFY2(!w<QWidget>(name)->isEnabled(), name);
        QCOMPARE(boot.last().first().toInt(), 1);
        // Cleared so the check below sees only the stop's commands: three input-off lines, with
        // the table unlocked and boot status 0.
        sent->clear();
        w<QPushButton>("pushButtonOutSW")->click();
        QCOMPARE(wire(), times(3, "INP OFF\n"));
        QVERIFY(!page->isOutputOn() && !page->isSequenceRunning());
        QVERIFY(w<QWidget>("tableAUTO")->isEnabled());
        QCOMPARE(w<QPushButton>("pushButtonOutSW")->styleSheet(), QStringLiteral("border-image: url(:/listImage/Off.png);"));
        QCOMPARE(boot.last().first().toInt(), 0);
    }

    void manualModeTriggersOnSwitch()
    {
        makeReady();
        readList("manual", 2, {"1,2", "3,4"});
        call("on_pushButtonOutSW_clicked");
        // In manual mode the switch also sends one trigger after the three input-on lines.
        QCOMPARE(wire(), QStringList{"CURR 0\n"} + times(3, "INP ON\n") + QStringList{"LIST:TRIG\n"});
    }

    // A short circuit that may be on (the window's flag) goes off before the
    // input goes on, by the switch and by the instrument's "LIST:LOAD:L" ON.
    void shortCircuitOffBeforeTheInput_data()
    {
        QTest::addColumn<bool>("mayBeOn");
        QTest::addColumn<bool>("byLoadReply");
        QTest::newRow("switch, may be on") << true << false;
        QTest::newRow("switch, off") << false << false;
        QTest::newRow("load reply, may be on") << true << true;
    }
    void shortCircuitOffBeforeTheInput()
    {
        QFETCH(bool, mayBeOn);
        QFETCH(bool, byLoadReply);
        makeReady();
        // The window's flag as the page reads it; set only for the switch or reply below.
        shortCircuitFlag = mayBeOn;
        if (byLoadReply)
            page->LISTrecvSerialFun(makeReplyPack(QStringLiteral("LIST:LOAD:L"), 0, 1, 0, QStringLiteral("ON\n"), 3));
        else
            call("on_pushButtonOutSW_clicked");
        shortCircuitFlag = false;
        QVERIFY(page->isOutputOn());
        // With the flag set, the short-circuit off goes second, between current 0 and the first
        // input on; otherwise nothing comes between them.
        const QStringList off = mayBeOn ? QStringList{"INP:SHOR 0\n"} : QStringList();
        QCOMPARE(wire(), QStringList{"CURR 0\n"} + off + times(3, "INP ON\n"));
        if (mayBeOn) {
            // Pack 1 is that short-circuit off, keyed SYS:SHOUT:M and asking no reply.
            const DataPack &p = sent->packs.at(1);
            QCOMPARE(p.key, QStringLiteral("SYS:SHOUT:M"));
            QCOMPARE(p.needReply, 0);
        }
    }

    // --- Auto-mode sequencer

    void firstStepAfterHalfASecond()
    {
        makeReady();
        call("on_pushButtonOutSW_clicked");
        // Clears the switch's own current 0, so any current 0 seen later comes from the first
        // step.
        sent->clear();
        for (int k = 0; k < 5; ++k)
            tick();
        // Only polls during the start delay.
        QVERIFY(!wire().contains("CURR 0\n"));
        // The sixth tick, 600 ms after the switch, starts the first step: its current and rise
        // slope, with its row marked yellow and the next row white.
        tick();
        const QStringList steps = wire().filter(QRegularExpression("^CURR"));
        QCOMPARE(steps, (QStringList{"CURR 0\n", "CURR:SLEW:RISE 2000\n"}));
        QCOMPARE(table()->item(0, 0)->background().color(), QColor(Qt::yellow));
        QCOMPARE(table()->item(1, 0)->background().color(), QColor(Qt::white));
    }

    void noSlopeInParallelOrAc_data()
    {
        QTest::addColumn<bool>("parallel");
        QTest::addColumn<bool>("ac");
        QTest::newRow("parallel") << true << false;
        QTest::newRow("AC") << false << true;
    }
    void noSlopeInParallelOrAc()
    {
        QFETCH(bool, parallel);
        QFETCH(bool, ac);
        // Either flag alone must drop the slope command.
        parallelFlag = parallel;
        acModeFlag = ac;
        makeReady();
        setRows({"1,10,0.2", "2,10,0.2", "3,10,0.2"});
        call("on_pushButtonOutSW_clicked");
        // Twenty ticks are two seconds, past the half-second start and three 0.2 s steps, so the
        // third step's current has gone out.
        for (int k = 0; k < 20; ++k)
            tick();
        QVERIFY(wire().contains("CURR 3\n"));
        QVERIFY(wire().filter("CURR:SLEW:RISE").isEmpty());
    }

    void threeRowsTwoCycles()
    {
        makeReady();
        setRows({"1,10,1", "2,20,1", "3,30,1"});
        w<QSpinBox>("spinBoolNum")->setValue(2);
        call("on_pushButtonOutSW_clicked");
        for (int k = 0; k < 5; ++k)
            tick();
        // Cleared after the start delay's polls, so the wire holds only the steps and the stop.
        sent->clear();
        tick(); // the first step starts
        const qint64 firstStep = now;
        // The 20 s bound ends the loop should the run never stop.
        while (page->isSequenceRunning() && now - firstStep < 20000)
            tick();
        QVERIFY(!page->isSequenceRunning());
        // Six steps of one second; the second pass starts on the tick after the first ends.
        QCOMPARE(now - firstStep, qint64(6100));
        QCOMPARE(wire().filter(QRegularExpression("^CURR \\d")),
                 (QStringList{"CURR 1\n", "CURR 2\n", "CURR 3\n", "CURR 1\n", "CURR 2\n", "CURR 3\n"}));
        // The run ends with the three input-off commands as the last lines.
        QCOMPARE(wire().mid(wire().size() - 3), times(3, "INP OFF\n"));
        QCOMPARE(rec->texts(), QStringList{"所有步数运行完成"});
        // The end message has no title and the page as parent; the voltage label reads zero and
        // the last row is white again.
        QCOMPARE(rec->messages.first().title, QString());
        QCOMPARE(rec->messages.first().parent, page.get());
        QCOMPARE(w<QLabel>("labelVoltage")->text(), QStringLiteral("0.000V"));
        QCOMPARE(table()->item(2, 0)->background().color(), QColor(Qt::white));
        // The line chart got a point every half second.
        QVERIFY(page->voltTrace().size() >= 11);
    }

    void endlessRepeats()
    {
        makeReady();
        setRows({"1,10,0.5", "2,20,0.5"});
        // Zero cycles: the run repeats until it is switched off.
        w<QSpinBox>("spinBoolNum")->setValue(0);
        call("on_pushButtonOutSW_clicked");
        // Two steps of 0.5 s make a one-second pass, so 20 s of ticks give about nineteen passes
        // after the start delay; at least fifteen are required, and no end message comes.
        for (int k = 0; k < 200; ++k)
            tick();
        QVERIFY(page->isSequenceRunning());
        QVERIFY(page->cycleCount() >= 15);
        QVERIFY(rec->messages.isEmpty());
        call("on_pushButtonOutSW_clicked");
        QVERIFY(!page->isSequenceRunning());
    }

    void stepCountBelowRows()
    {
        // Two counted steps of three rows: a pass runs two.
        makeReady();
        readList("auto", 2, {"1,1,0.1", "2,1,0.1", "3,1,0.1"});
        call("on_pushButtonOutSW_clicked");
        for (int k = 0; k < 30; ++k)
            tick();
        // The first current 0 is the switch's own; then steps 1 and 2 run, and with one cycle in
        // the file the third row never runs in the three seconds.
        QCOMPARE(wire().filter(QRegularExpression("^CURR \\d")), (QStringList{"CURR 0\n", "CURR 1\n", "CURR 2\n"}));
    }

    void zeroTimeStepMovesOnNextTick()
    {
        makeReady();
        // The second row has zero time; the third lasts 5 s, so nothing follows it within the
        // test.
        setRows({"1,1,0.2", "2,1,0", "3,1,5"});
        call("on_pushButtonOutSW_clicked");
        for (int k = 0; k < 6; ++k)
            tick();
        // The sixth tick started the first step; clearing drops its current 1.
        sent->clear();
        tick();
        QVERIFY(wire().filter(QRegularExpression("^CURR \\d")).isEmpty());
        tick(); // the first step's 200 ms are over: the zero-time step starts
        QCOMPARE(wire().filter(QRegularExpression("^CURR \\d")), QStringList{"CURR 2\n"});
        // A zero-time step ends on the very next tick, so the third step's current follows at
        // once; stepIndex counts from zero.
        tick();
        QCOMPARE(wire().filter(QRegularExpression("^CURR \\d")), (QStringList{"CURR 2\n", "CURR 3\n"}));
        QCOMPARE(page->stepIndex(), 2);
    }

    void chartFollowsRunTime()
    {
        page->recvLimitParam(elcLimitParam()); // 150 V, 40 A
        makeReady();
        setRows({"1,1,100"});
        call("on_pushButtonOutSW_clicked");
        // The reading whose first field, 11.5, the last chart point and the voltage label are
        // checked against.
        page->LISTrecvSerialFun(makeReplyPack("SYS:ALL:M", 0, 1, 0, "11.5,1,11.5,OFF,OFF,OFF\n", 3));
        // Thirty ticks are 3 s and the first step starts on the sixth, so 2.4 s of run time give
        // points at 0, 0.5, 1, 1.5 and 2 s: five in all, the last 2000 ms past the chart base.
        for (int k = 0; k < 30; ++k)
            tick();
        const QVector<QPointF> pts = page->voltTrace().points();
        // Points every half second of run time from the first step on.
        QCOMPARE(pts.size(), 5);
        QCOMPARE(pts.last().y(), 11.5);
        QCOMPARE(qint64(pts.last().x()) - ListPage::chartBaseMs(), qint64(2000));
        QCOMPARE(w<QLabel>("labelVoltage")->text(), QStringLiteral("11.500V"));
        for (int k = 1; k < pts.size(); ++k)
            QVERIFY(pts.at(k).x() > pts.at(k - 1).x());
    }

    void pollEveryHalfSecond()
    {
        for (int k = 0; k < 10; ++k)
            tick();
        QCOMPARE(sent->count(), 0); // not identified: no poll
        makeReady();
        for (int k = 0; k < 10; ++k)
            tick();
        // Ten ticks are one second, so two polls; a poll asks for a reply, unlike the list
        // commands.
        QCOMPARE(wire(), times(2, "MEAS:ALL:INFO?\n"));
        QCOMPARE(sent->packs.first().needReply, 1);
    }

    // The end-of-run box waits for the operator; the page's own 100 ms timer
    // goes on polling under it and its labels follow the readings.
    void pollGoesOnUnderTheEndMessage()
    {
        page->recvLimitParam(elcLimitParam()); // 150 V, 40 A
        makeReady();
        setRows({"1,1,0.5"});
        w<QSpinBox>("spinBoolNum")->setValue(1);
        QLabel *volt = w<QLabel>("labelVoltage");
        // The instrument answers every poll, each time with a higher voltage;
        // the label is looked at once each answer is in.
        QObject instrument;
        int polls = 0;
        QList<bool> labelFollowed;
        // The local QObject bounds this connection's life; the reply is posted with a zero timer
        // so it arrives through the event loop, and the label is compared right after the page
        // handles it.
        connect(page.get(), &ListPage::LISTsendSriealFun, &instrument, [&](const DataPack &p) {
            if (p.data != QLatin1String("MEAS:ALL:INFO?\n"))
                return;
            // Each poll is answered one volt higher than the last: 11, 12, 13 and so on.
            const double v = 10 + ++polls;
            QTimer::singleShot(0, &instrument, [&, v]() {
                page->LISTrecvSerialFun(makeReplyPack("SYS:ALL:M", 0, 1, 0,
                                                      QStringLiteral("%1,0.5,5,OFF,OFF,OFF\n").arg(v), 3));
                labelFollowed << (volt->text() == QString::number(v, 'f', 3) + QLatin1Char('V'));
            });
        });
        // The page's own timer drives the ticks, each 100 ms on the test's clock.
        page->setClock([this]() { return now += 100; });
        // A 5 ms real period lets the half-second run on the page's clock pass quickly in real
        // time.
        page->pollTimer()->start(5);

        const QString done = QStringLiteral("所有步数运行完成");
        // While the box is up: three more polls, each reading shown.
        auto followsUnderTheBox = [&]() {
            const int from = labelFollowed.size();
            // Waits for three answers beyond those seen so far, and is true only if the label
            // matched each of them.
            const bool three = QTest::qWaitFor([&]() { return labelFollowed.size() >= from + 3; }, kMustComeMs);
            return three && !labelFollowed.mid(from).contains(false);
        };
        bool looked = false;
        bool followed = false;
        // If the recorder runs this hook while the end box is open, the check happens under the
        // box; the flag keeps it to the first time.
        rec->setWhileOpen([&](const Dialogs::Message &m) {
            if (m.text == done && !looked) {
                looked = true;
                followed = followsUnderTheBox();
            }
        });
        call("on_pushButtonOutSW_clicked");
        QTRY_VERIFY_WITH_TIMEOUT(rec->sawText(done), kMustComeMs);
        QVERIFY(!page->isSequenceRunning());
        QCOMPARE(rec->messages.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The hook did not run for the end box, so the same check runs while the box stays open,
        // and the test then answers it with Ok.
        if (!looked) {
            // A box that does not hold the page up: it stays open while the
            // page goes on, until the operator answers it.
            QVERIFY(!rec->boxes.isEmpty());
            const int box = rec->boxes.size() - 1;
            QCOMPARE(rec->boxes.at(box)->text(), done);
            QVERIFY(rec->boxOpen(box));
            looked = true;
            followed = followsUnderTheBox();
            QVERIFY(rec->boxOpen(box));
            rec->boxes.at(box)->done(QMessageBox::Ok);
        }
        // No more ticks after this, and the hook goes, so the recorder keeps nothing that refers
        // to this test's locals.
        page->pollTimer()->stop();
        rec->setWhileOpen(nullptr);
        QVERIFY(followed);
        QCOMPARE(rec->texts().count(done), 1);
    }

    // --- Link loss, error

    void linkNoticesStopTheRun_data()
    {
        QTest::addColumn<QString>("cmd");
        QTest::newRow("link lost") << "OUT_SW_0_LINK_OFF";
        QTest::newRow("protection") << "ERROR";
    }
    void linkNoticesStopTheRun()
    {
        QFETCH(QString, cmd);
        makeReady();
        call("on_pushButtonOutSW_clicked");
        sent->clear();
        // The link-lost notice comes with status 0 and the protection error with status 1; either
        // turns the output off and sends the three input-off lines.
        page->LISTreceDevFun(false, cmd == "ERROR" ? 1 : 0, cmd);
        QVERIFY(!page->isOutputOn());
        QCOMPARE(wire(), times(3, "INP OFF\n"));
    }

    // A run command that the link could not write ends the run as a lost
    // link does (input off, switch OFF), with one message that it did not
    // complete, and never with "all steps completed". Other unwritten
    // commands leave the run alone.
    void unwrittenCommandEndsTheRun_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("ends");
        QTest::newRow("step current") << "CC:CURR:L" << "CURR 2\n" << true;
        QTest::newRow("step slope") << "CC:SLEW:RISE:L" << "CURR:SLEW:RISE 20\n" << true;
        QTest::newRow("input on") << "SYS:ON" << "INP ON\n" << true;
        QTest::newRow("protection") << "SYS:OVP:M" << "VOLT:PROT 100\n" << false;
    }
    void unwrittenCommandEndsTheRun()
    {
        QFETCH(QString, key);
        QFETCH(QString, command);
        QFETCH(bool, ends);
        const QString done = QStringLiteral("所有步数运行完成");
        const QString unfinished = QStringLiteral("指令未送达仪器，列表运行未完成");
        makeReady();
        setRows({"1,10,1", "2,20,1", "3,30,1"});
        w<QSpinBox>("spinBoolNum")->setValue(2);
        call("on_pushButtonOutSW_clicked");
        for (int k = 0; k < 16; ++k) // into the second step
            tick();
        // The first step starts on the sixth tick and lasts one second, so by the sixteenth tick
        // the second step's current 2 has gone out.
        QVERIFY(wire().contains("CURR 2\n"));
        sent->clear();
        // The command text comes back with status NotWritten and the list page's id, as the link
        // returns a command it could not write.
        const DataPack unwritten = makeReplyPack(key, 0, 1, DataPack::NotWritten, command, DataPack::ListPageId);
        page->LISTrecvSerialFun(unwritten);
        if (ends) {
            // The rest of the tick's commands come back the same way.
            page->LISTrecvSerialFun(makeReplyPack("CC:SLEW:RISE:L", 0, 1, DataPack::NotWritten,
                                                  "CURR:SLEW:RISE 20\n", DataPack::ListPageId));
        }
        // Eighty ticks, 8 s, go past the point where two cycles of three one-second steps would
        // have ended.
        for (int k = 0; k < 80; ++k)
            tick();
        if (!ends) {
            // An unwritten protection command leaves the run to finish normally, with only the end
            // message.
            QCOMPARE(rec->texts(), QStringList{done});
            return;
        }
        QVERIFY(!page->isSequenceRunning());
        QVERIFY(!page->isOutputOn());
        QCOMPARE(w<QLabel>("label_Sw_State")->text(), QStringLiteral("OFF"));
        // After the unwritten reply no step current went out, only the three input-off lines, with
        // one message and the table unlocked.
        QCOMPARE(wire().filter(QRegularExpression("^CURR ")), QStringList());
        QCOMPARE(wire().filter("INP OFF"), times(3, "INP OFF\n"));
        QCOMPARE(rec->texts(), QStringList{unfinished});
        QVERIFY(table()->isEnabled());
    }

    // An input-off the link could not write goes out again, one for each,
    // while the page holds the link with its output off; not once the link
    // is let go, nor while a run is on.
    void unwrittenInputOffGoesAgain()
    {
        // An unwritten input-off as the link returns it, reused for each case below.
        const DataPack inputOff = makeReplyPack("SYS:OFF", 0, 1, DataPack::NotWritten, "INP OFF\n",
                                                DataPack::ListPageId);
        makeReady();
        page->LISTrecvSerialFun(inputOff);
        page->LISTrecvSerialFun(inputOff);
        // Each unwritten input-off is sent again once, under its key SYS:OFF.
        QCOMPARE(wire(), times(2, "INP OFF\n"));
        QCOMPARE(sent->packs.first().key, QString("SYS:OFF"));

        call("on_pushButtonOutSW_clicked");
        sent->clear();
        // While a run is on, the same reply sends nothing and the output stays on.
        page->LISTrecvSerialFun(inputOff);
        QVERIFY(wire().isEmpty());
        QVERIFY(page->isOutputOn());

        // The link-off notice and then a status with the link down and status 0 let the link go;
        // an unwritten input-off then sends nothing and raises no message.
        page->LISTreceDevFun(false, 1, QStringLiteral("OUT_SW_0_LINK_OFF"));
        page->LISTreceDevFun(false, 0, QStringLiteral("STATUS"));
        sent->clear();
        page->LISTrecvSerialFun(inputOff);
        QVERIFY(wire().isEmpty());
        QVERIFY(rec->messages.isEmpty());
    }

    void watchdogStopsTheRun()
    {
        makeReady();
        call("on_pushButtonOutSW_clicked");
        for (int k = 0; k < 8; ++k)
            tick();
        // The link goes without a notice: the status block finds it.
        page->LISTreceDevFun(false, 1, QStringLiteral("none"));
        // Eleven ticks, 1.1 s, let the status block find the link gone: the run stops, status
        // drops to 0, the label reads OFF and the last three lines are input-offs.
        for (int k = 0; k < 11; ++k)
            tick();
        QVERIFY(!page->isSequenceRunning());
        QCOMPARE(page->devStatus(), 0);
        QCOMPARE(w<QLabel>("labelLinkStatus")->text(), QStringLiteral("OFF"));
        QCOMPARE(wire().mid(wire().size() - 3), times(3, "INP OFF\n"));
    }

    // The status block restarts the page's clock when it finds the link gone
    // after identification. However long the page had been open before, the
    // poll resumes on the first tick after every re-link.
    void pollResumesAfterEveryRelink_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<qint64>("openMs");
        QTest::newRow("closed link, page open 20 s") << "STATUS" << qint64(20000);
        QTest::newRow("closed link, page open 2 s") << "STATUS" << qint64(2000);
        QTest::newRow("local mode, page open 20 s") << "OUT_SW_0_LINK_OFF" << qint64(20000);
    }
    void pollResumesAfterEveryRelink()
    {
        QFETCH(QString, loss);
        QFETCH(qint64, openMs);
        makeReady();
        // Ticks through the whole open time before the first loss, 200 ticks for 20 s.
        for (qint64 t = 0; t < openMs; t += 100)
            tick();
        for (int cycle = 0; cycle < 3; ++cycle) {
            // Lost while identified; the status block finds it.
            page->LISTreceDevFun(false, 1, loss);
            // Eleven ticks let the status block find the loss, as in the watchdog test.
            for (int k = 0; k < 11; ++k)
                tick();
            QCOMPARE(page->devStatus(), 0);
            page->LISTreceDevFun(true, 1, QStringLiteral("STATUS"));
            // Cleared after the relink so only the new link's polls count: one on the first tick,
            // then one every five ticks.
            sent->clear();
            tick();
            QCOMPARE(wire(), QStringList{"MEAS:ALL:INFO?\n"});
            for (int k = 0; k < 19; ++k)
                tick();
            // Twenty ticks since the relink give polls on the 1st, 6th, 11th and 16th, four in
            // all.
            QCOMPARE(wire(), times(4, "MEAS:ALL:INFO?\n"));
        }
    }

    void parallelMarker()
    {
        // Shown so that visibility can be checked; eleven ticks let the page refresh the marker
        // from the global flag.
        page->show();
        parallelFlag = true;
        for (int k = 0; k < 11; ++k)
            tick();
        QVERIFY(w<QWidget>("label_parallel")->isVisible());
        parallelFlag = false;
        for (int k = 0; k < 11; ++k)
            tick();
        QVERIFY(!w<QWidget>("labelParallelStatus")->isVisible());
    }

    // --- Manual trigger

    void triggerNeedsRun()
    {
        call("on_pushButtonAdd_ManTrig_clicked");
        makeReady();
        // Refused first for the missing link, then, once linked, for the run not started; both
        // messages are recorded and nothing is sent.
        call("on_pushButtonAdd_ManTrig_clicked");
        QCOMPARE(rec->texts(), (QStringList{"设备未连接", "请先运行设备"}));
        QCOMPARE(sent->count(), 0);
    }

    void triggerBarsAndWrap()
    {
        makeReady();
        readList("manual", 2, {"1.5,0.5", "2.5,3"});
        call("on_pushButtonOutSW_clicked");
        // Cleared of the switch's own trigger, so the button's triggers are counted alone.
        sent->clear();
        call("on_pushButtonAdd_ManTrig_clicked");
        QCOMPARE(wire(), QStringList{"LIST:TRIG\n"});
        QtCharts::QBarSet *v = page->voltBars(), *i = page->currBars();
        // The bar sets start with a zero bar at index 0; the first press adds row 0's values, 1.5
        // and 0.5, the step axis reaches 2 with 3 ticks, and the value axis tops out at 1.5.
        QCOMPARE(v->count(), 2);
        QCOMPARE(v->at(0), 0.0);
        QCOMPARE(v->at(1), 1.5);
        QCOMPARE(i->at(1), 0.5);
        QCOMPARE(page->barStepAxis()->max(), 2.0);
        QCOMPARE(page->barStepAxis()->tickCount(), 3);
        QCOMPARE(page->barValueAxis()->max(), 1.5);
        QCOMPARE(table()->item(0, 0)->background().color(), QColor(Qt::yellow));

        call("on_pushButtonAdd_ManTrig_clicked");
        QCOMPARE(v->count(), 3);
        QCOMPARE(v->at(2), 2.5);
        // The value axis follows the largest bar of either set: row 1 adds 2.5 and 3, so the
        // maximum becomes 3.
        QCOMPARE(page->barValueAxis()->max(), 3.0);
        QCOMPARE(page->triggerIndex(), 2);

        // After the last row: back to row 0 with the chart reset.
        call("on_pushButtonAdd_ManTrig_clicked");
        // The third press finds no row left and starts again from row 0, leaving index 1 and the
        // bars as they were after the first press.
        QCOMPARE(page->triggerIndex(), 1);
        QCOMPARE(v->count(), 2);
        QCOMPARE(v->at(0), 0.0);
        QCOMPARE(v->at(1), 1.5);
        QCOMPARE(page->barValueAxis()->max(), 1.5);
        QCOMPARE(table()->item(0, 0)->background().color(), QColor(Qt::yellow));
        QCOMPARE(table()->item(1, 0)->background().color(), QColor(Qt::white));
        QCOMPARE(wire().count("LIST:TRIG\n"), 3);
        // The sequencer does not run outside the auto mode.
        for (int k = 0; k < 20; ++k)
            tick();
        // Twenty ticks in manual mode send no current, since the tick's sequencer runs only in
        // auto mode.
        QVERIFY(wire().filter(QRegularExpression("^CURR ")).isEmpty());
    }
};

// Creates the application object the widget page needs before the tests run.
QTEST_MAIN(TestListPageRun)
#include "tst_listpagerun.moc"
