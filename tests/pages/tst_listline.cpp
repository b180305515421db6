// The list page across an outage of the line to the instrument: a list load,
// a run and the protection settings given while the line is down, and what
// the page shows once it is back. The link is played by the test: a command
// sent while the line is down comes back unwritten, as the link workers
// return it.

#include "AppDirectory.h"
#include "DialogRecorder.h"
#include "LineState.h"
#include "ListPage.h"
#include "ModelFlags.h"
#include "PackCapture.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString kLoaded = QStringLiteral("列表加载完成");
const QString kInterrupted = QStringLiteral("加载中断，请重新加载");
const QString kRunUnfinished = QStringLiteral("指令未送达仪器，列表运行未完成");
const QStringList kProtectionQueries = {"VOLT:PROT?\n", "CURR:PROT?\n", "POW:PROT?\n"};
} // namespace

class TestListLine : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DialogRecorder> rec;
    std::unique_ptr<ListPage> page;
    std::unique_ptr<PackCapture> sent;
    qint64 now = 0;
    // Called at each of the load's sleeps, with the number of sleeps so far.
    std::function<void(int)> onSleep;
    int sleeps = 0;
    // Packs already returned unwritten.
    int returned = 0;

    void makeReady() { page->LISTreceDevFun(true, 1, QStringLiteral("STATUS")); }
    void tick(qint64 ms = 100)
    {
        now += ms;
        page->tick();
    }
    // Every setting sent and not yet returned comes back unwritten (those
    // sent meanwhile at the next call).
    void returnUnwritten()
    {
        for (const int end = sent->packs.size(); returned < end; ++returned) {
            const DataPack p = sent->packs.at(returned);
            if (p.needReply == 0)
                page->LISTrecvSerialFun(makeReplyPack(p.key, 0, 1, DataPack::NotWritten, p.data, DataPack::ListPageId));
        }
    }
    void clearSent()
    {
        sent->clear();
        returned = 0;
    }
    void lineBack()
    {
        page->recvLineState(LineState::OutOfStep);
        page->recvLineState(LineState::InStep);
    }
    void setRows(const QStringList &rows)
    {
        QTableWidget *t = page->stepTable();
        t->setRowCount(0);
        for (const QString &r : rows) {
            const QStringList c = r.split(',');
            page->addStepRow(t, c.value(0), c.value(1), c.value(2));
        }
        page->updateStepCounts();
    }

private slots:
    void init()
    {
        acModeFlag = acDcModelFlag = noParallelModelFlag = parallelFlag = shortCircuitFlag = false;
        modelSeriesFlag = 0;
        dir.reset(new QTemporaryDir);
        AppDirectory::setOverride(dir->path());
        rec.reset(new DialogRecorder);
        page.reset(new ListPage);
        page->pollTimer()->stop(); // the test drives the ticks
        now = 1000;
        page->setClock([this]() { return now; });
        sleeps = 0;
        returned = 0;
        onSleep = nullptr;
        page->setSleepFunction([this](int) {
            ++sleeps;
            if (onSleep)
                onSleep(sleeps);
        });
        sent.reset(new PackCapture(page.get(), SIGNAL(LISTsendSriealFun(DataPack))));
    }
    void cleanup()
    {
        sent.reset();
        page.reset();
        rec.reset();
        AppDirectory::setOverride(QString());
        dir.reset();
    }

    // A list load whose commands did not reach the instrument is not reported
    // loaded, whether the page knew the line was down, its commands came back
    // unwritten during the load, or only the last ones came back after it.
    void loadNotWritten_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("sends");
        for (int mode : {int(ListPage::AutoMode), int(ListPage::TriggerMode)}) {
            const char *m = mode == ListPage::AutoMode ? "auto" : "trigger";
            QTest::addRow("%s, line known down", m) << mode << "down" << QStringList{kInterrupted} << false;
            QTest::addRow("%s, unwritten from the first step", m)
                << mode << "first step" << QStringList{kInterrupted} << true;
            QTest::addRow("%s, the load command unwritten", m)
                << mode << "load command" << QStringList{kInterrupted} << true;
            QTest::addRow("%s, unwritten after the report", m)
                << mode << "after report" << QStringList{kLoaded, kInterrupted} << true;
            QTest::addRow("%s, all written", m) << mode << "never" << QStringList{kLoaded} << true;
        }
    }
    void loadNotWritten()
    {
        QFETCH(int, mode);
        QFETCH(QString, when);
        QFETCH(QStringList, texts);
        QFETCH(bool, sends);
        makeReady();
        if (mode != ListPage::AutoMode)
            QVERIFY(QMetaObject::invokeMethod(page.get(), "on_comMode_currentIndexChanged", Q_ARG(int, mode)));
        setRows({"1,10,1", "2,20,1", "3,30,1"});
        clearSent();
        if (when == "down")
            page->recvLineState(LineState::Down);
        if (when == "first step")
            onSleep = [this](int) { returnUnwritten(); };
        // The last sleep comes before the load command; its reply comes as
        // the events are processed after it.
        if (when == "load command")
            QObject::connect(page.get(), &ListPage::LISTsendSriealFun, this, [this](const DataPack &p) {
                if (p.key != QLatin1String("LIST:LOAD"))
                    return;
                const DataPack back = makeReplyPack(p.key, 0, 1, DataPack::NotWritten, p.data, DataPack::ListPageId);
                QMetaObject::invokeMethod(
                    this, [this, back]() { page->LISTrecvSerialFun(back); }, Qt::QueuedConnection);
            });
        QVERIFY(QMetaObject::invokeMethod(page.get(), "on_commandLoadToDev_clicked"));
        if (when == "after report")
            returnUnwritten();
        QCOMPARE(rec->texts(), texts);
        QCOMPARE(!sent->datas().isEmpty(), sends);
        if (when == "never")
            return;
        // Once failed, the commands still coming back add nothing.
        returnUnwritten();
        QCOMPARE(rec->texts(), texts);
    }

    // A run started while the line is down ends at once with the message that
    // it did not complete; nothing of it goes once the line is back. The
    // input-off of the run's end is the link's to write once the line is back:
    // the page does not send it again while it knows the line is down.
    void runStartedWhileDown()
    {
        makeReady();
        setRows({"1,10,1", "2,20,1"});
        page->recvLineState(LineState::Down);
        clearSent();
        QVERIFY(QMetaObject::invokeMethod(page.get(), "on_pushButtonOutSW_clicked"));
        for (int k = 0; k < 3; ++k) {
            returnUnwritten();
            tick();
        }
        QVERIFY(!page->isSequenceRunning());
        QVERIFY(!page->isOutputOn());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("label_Sw_State"))->text(), QStringLiteral("OFF"));
        QCOMPARE(rec->texts(), QStringList{kRunUnfinished});
        QCOMPARE(sent->datas().count(QStringLiteral("INP OFF\n")), 3);

        clearSent();
        lineBack();
        for (int k = 0; k < 30; ++k)
            tick();
        const QStringList after = sent->datas();
        QVERIFY2(after.filter(QRegularExpression("^(INP |CURR |CURR:SLEW|LIST)")).isEmpty(), qPrintable(after.join("|")));
    }

    // The operator stops a run while the line is down: the run ends on the
    // page; its input-off is not sent again by the page.
    void runStoppedWhileDown()
    {
        makeReady();
        setRows({"1,10,1", "2,20,1"});
        QVERIFY(QMetaObject::invokeMethod(page.get(), "on_pushButtonOutSW_clicked"));
        for (int k = 0; k < 8; ++k)
            tick();
        page->recvLineState(LineState::Down);
        clearSent();
        QVERIFY(QMetaObject::invokeMethod(page.get(), "on_pushButtonOutSW_clicked"));
        QVERIFY(!page->isOutputOn());
        returnUnwritten();
        returnUnwritten();
        QCOMPARE(sent->datas(), QStringList({"INP OFF\n", "INP OFF\n", "INP OFF\n"}));
        QVERIFY(rec->texts().isEmpty());
    }

    // A protection limit set while the line is down goes to the instrument
    // once the line is back, the latest of each; then the three limits are
    // read back and the boxes show the instrument's.
    void protectionWhileDown_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::newRow("OVP") << "SpinLimitOVP" << "on_SpinLimitOVP_editingFinished" << 50.5 << "VOLT:PROT 50.5\n"
                             << "SYS:OVP:M";
        QTest::newRow("OCP") << "SpinLimitOCP" << "on_SpinLimitOCP_editingFinished" << 12.0 << "CURR:PROT 12\n"
                             << "SYS:OCP:M";
        QTest::newRow("OPP") << "SpinLimitOPP" << "on_SpinLimitOPP_editingFinished" << 150.0 << "POW:PROT 150\n"
                             << "SYS:OPP:M";
    }
    void protectionWhileDown()
    {
        QFETCH(QString, box);
        QFETCH(QString, slot);
        QFETCH(double, value);
        QFETCH(QString, command);
        QFETCH(QString, key);
        makeReady();
        page->recvLineState(LineState::Down);
        auto *spin = page->findChild<QDoubleSpinBox *>(box);
        QVERIFY(spin);
        spin->setValue(value + 1);
        QVERIFY(QMetaObject::invokeMethod(page.get(), qPrintable(slot)));
        spin->setValue(value);
        QVERIFY(QMetaObject::invokeMethod(page.get(), qPrintable(slot)));
        returnUnwritten();
        clearSent();

        lineBack();
        QCOMPARE(sent->datas(), QStringList{command} + kProtectionQueries);
        page->LISTrecvSerialFun(makeReplyPack(key, 0, 1, DataPack::Received, QString::number(value) + "\n",
                                              DataPack::ListPageId));
        QCOMPARE(spin->value(), value);

        // Sent once; an out-of-step spell without an outage sends nothing.
        clearSent();
        lineBack();
        QVERIFY(sent->datas().isEmpty());
        page->recvLineState(LineState::Down);
        lineBack();
        QCOMPARE(sent->datas(), kProtectionQueries);
    }
};

QTEST_MAIN(TestListLine)
#include "tst_listline.moc"
