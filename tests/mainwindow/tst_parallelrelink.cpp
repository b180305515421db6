// The window, both link workers and the simulator over TCP: parallel
// operation switched off while the connection is lost is not written, and
// once the link is made again the panel and the limits show what the
// instrument still holds (parallel operation on, three units).

#include "LinkedProgram.h"
#include "LoadSim.h"

#include <QLineEdit>

class tst_ParallelRelink : public QObject
{
    Q_OBJECT

private slots:
    void unwrittenOffIsUndone();
};

void tst_ParallelRelink::unwrittenOffIsUndone()
{
    LoadSim sim;
    QVERIFY2(sim.start({"--model", "KTR8548", "--parallel-units", "3"}), qPrintable(sim.output()));
    LinkedProgram prog;
    QuellonFixture &f = prog.fixture;
    f.widget<QComboBox>("comboBoxInterface")->setCurrentIndex(1);
    f.widget<QLineEdit>("lineEditIP")->setText("127.0.0.1");
    f.widget<QLineEdit>("lineEditProt")->setText(QString::number(sim.port()));
    QTest::mouseClick(f.widget<QPushButton>("connectServer"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelMaster"), QString("KTR8548"), kMustComeMs);
    auto *enable = f.widget<QComboBox>("comboBoxPaStatus");
    // The parallel settings read after each model reply, all answered (a
    // read answered after the operator's change would show the old state).
    const auto readsAnswered = [&] {
        const int asked = f.sent->withKey("SYS:ADDRESS:P").size();
        return asked > 0 && prog.tcpReplies->withKey("SYS:ADDRESS:P").size() >= asked;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readsAnswered(), kMustComeMs);

    // Parallel operation on, three units: the limits of three.
    enable->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.lastLimits().limitMaxCurr, 120.0f, kMustComeMs);
    QCOMPARE(sim.controlQuery("PAR?"), QString("ON"));

    // The connection is lost for 12 s; meanwhile the operator turns parallel
    // operation off, and the worker cannot write it.
    // The program's own poll period from here on: the window counts the
    // replies missed per poll, and at the test's quicker period it would
    // give a 12 s outage up as a lost link.
    prog.fixture.window->pollTimer()->start(1000);
    sim.control("SIM:DROP 12");
    QTRY_VERIFY_WITH_TIMEOUT(prog.tcpReplies->withKey("SYS:REM:P").size() > 0
                                 && prog.tcpReplies->withKey("SYS:REM:P").last().status == DataPack::NoReply,
                             kMustComeMs);
    const auto unwritten = [&prog] {
        for (const DataPack &p : prog.tcpReplies->withKey("SYS:PARALLEL:P"))
            if (p.status == DataPack::NotWritten && p.data == "PAR 0\n")
                return true;
        return false;
    };
    enable->setCurrentIndex(0);
    QCOMPARE(f.lastLimits().limitMaxCurr, 40.0f);
    QTRY_VERIFY_WITH_TIMEOUT(unwritten(), kMustComeMs);

    // Linked again: the panel and the limits follow the instrument.
    QTRY_COMPARE_WITH_TIMEOUT(enable->currentIndex(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(f.lastLimits().limitMaxCurr, 120.0f, kMustComeMs);
    QVERIFY(parallelFlag);
    QTRY_COMPARE_WITH_TIMEOUT(f.text("labelParallelStatus"), QString("ON"), kMustComeMs);
    QCOMPARE(sim.controlQuery("PAR?"), QString("ON"));
    QCOMPARE(f.text("labelLinkStatus"), QString("ON"));
}

QTEST_MAIN(tst_ParallelRelink)
#include "tst_parallelrelink.moc"
