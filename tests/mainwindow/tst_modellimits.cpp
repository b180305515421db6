// Model table, model flags and the parallel panel with its limit rescale.

#include "LineState.h"
#include "ModelTable.h"
#include "QuellonFixture.h"

#include <QSpinBox>

// Lets ModelLimits serve as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(ModelLimits)

namespace {
// Checks the ten per-model DC fields the window sent against one table row. A mismatch leaves only
// this helper and marks the running test failed.
void compareDc(const elcLimitParam &l, const ModelLimits &m)
{
    QCOMPARE(l.limitMaxCurr, m.curr);
    QCOMPARE(l.limitMaxVolt, m.volt);
    QCOMPARE(l.limitMaxPow, m.pow);
    QCOMPARE(l.limitMaxOvp, m.ovp);
    QCOMPARE(l.limitMaxOcp, m.ocp);
    QCOMPARE(l.limitMaxOpp, m.opp);
    QCOMPARE(l.limitVoltRangeHigh, m.voltRangeHigh);
    QCOMPARE(l.limitVoltRangeLow, m.voltRangeLow);
    QCOMPARE(l.limitCurrRangeHigh, m.currRangeHigh);
    QCOMPARE(l.limitCurrRangeLow, m.currRangeLow);
}

// Fields every model lookup resets.
void compareFixed(const elcLimitParam &l)
{
    // QCOMPARE on floats compares fuzzily, so values such as 0.05f and 0.01f match within relative
    // tolerance.
    QCOMPARE(l.limitMaxRes, 7500.0f);
    QCOMPARE(l.limitMinRes, 0.05f);
    QCOMPARE(l.limitMaxSlope, 2000.0f);
    QCOMPARE(l.limitMinSlope, 0.01f);
    QCOMPARE(l.limitMaxLowDwell, 5000.0f);
    QCOMPARE(l.limitMinLowDwell, 0.1f);
    QCOMPARE(l.limitMaxLowCurr, 40.0f);
    QCOMPARE(l.limitMaxHighDwell, 5000.0f);
    QCOMPARE(l.limitMinHighDwell, 0.1f);
    QCOMPARE(l.limitMaxHighCurr, 40.0f);
}
} // namespace

class tst_ModelLimits : public QObject
{
    Q_OBJECT

private slots:
    void everyModelGivesItsLimits_data();
    void everyModelGivesItsLimits();
    void tableHasEveryModel();
    void modelFlags_data();
    void modelFlags();
    void seriesFlag_data();
    void seriesFlag();
    void unlistedModelKeepsPreviousLimits();
    void acDcChoice();
    void limitsRequestedByPage();
    void rescaleWithUnits_data();
    void rescaleWithUnits();
    void rescaleIgnoresZeroAndKnownCount();
    void parallelOffRestoresOneUnit_data();
    void parallelOffRestoresOneUnit();
    void unitCountAskedBeforeParallelOff_data();
    void unitCountAskedBeforeParallelOff();
    void parallelReplies();
    void parallelResetOnEveryLinkLoss_data();
    void parallelResetOnEveryLinkLoss();
    void slaveAddress_data();
    void slaveAddress();
    void panelChangesNeedIdentification();
    void panelEnablesPageButtons();
    void lossResetsParallel();
    void unwrittenParallelChangeIsReadBack_data();
    void unwrittenParallelChangeIsReadBack();
    void parallelReadAskedAgain_data();
    void parallelReadAskedAgain();
};

// An AC field of 0 in a row means the model has no AC maximum of its own. The test then expects
// the DC value in its place.
void tst_ModelLimits::everyModelGivesItsLimits_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<ModelLimits>("want");
    auto row = [](const char *name, ModelLimits m) { QTest::newRow(name) << QString(name) << m; };
    const ModelLimits k8547{20, 150, 200, 165, 22, 210, 150, 15, 20, 2, 0, 0, 0};
    const ModelLimits k8547R{20, 300, 200, 330, 22, 210, 300, 30, 20, 2, 0, 0, 0};
    const ModelLimits k8547N{20, 600, 200, 615, 22, 210, 600, 60, 20, 2, 0, 0, 0};
    const ModelLimits k8548{40, 150, 400, 155, 44, 420, 150, 15, 40, 4, 0, 0, 0};
    const ModelLimits k8548R{40, 300, 400, 330, 44, 420, 300, 30, 40, 4, 0, 0, 0};
    const ModelLimits k8548N{40, 600, 400, 615, 44, 420, 600, 60, 40, 4, 0, 0, 0};
    const ModelLimits k8549R{40, 300, 500, 330, 44, 520, 300, 30, 40, 4, 0, 0, 0};
    const ModelLimits k8549N{40, 600, 500, 615, 44, 520, 600, 60, 40, 4, 0, 0, 0};
    const ModelLimits k1541{15, 150, 150, 155, 17, 170, 150, 15, 15, 2, 0, 0, 0};
    const ModelLimits k1542{20, 150, 300, 155, 22, 320, 150, 15, 20, 2, 0, 0, 0};
    const ModelLimits k1543{30, 150, 300, 155, 32, 320, 150, 15, 30, 2, 0, 0, 0};
    const ModelLimits k3041{20, 300, 150, 320, 22, 170, 300, 30, 20, 2, 0, 0, 0};
    const ModelLimits k3042{20, 300, 300, 320, 22, 320, 300, 30, 20, 2, 0, 0, 0};
    const ModelLimits k3043{30, 300, 300, 320, 32, 320, 300, 30, 30, 3, 0, 0, 0};
    // Each suffixed variant (V, RV, -V) shares its base model's limits, while the lookup still
    // needs the exact name.
    row("KTR8547", k8547);   row("KTR8547V", k8547);
    row("KTR8547R", k8547R); row("KTR8547RV", k8547R);
    row("KTR8547N", k8547N); row("KTR8547NV", k8547N);
    row("KTR8548", k8548);   row("KTR8548V", k8548);
    row("KTR8548R", k8548R); row("KTR8548RV", k8548R);
    row("KTR8548N", k8548N); row("KTR8548NV", k8548N);
    row("KTR8549R", k8549R); row("KTR8549RV", k8549R);
    row("KTR8549N", k8549N); row("KTR8549NV", k8549N);
    row("KTR1541", k1541);   row("KTR1541-V", k1541);
    row("KTR1542", k1542);   row("KTR1542-V", k1542);
    row("KTR1543", k1543);   row("KTR1543-V", k1543);
    row("KTR3041", k3041);   row("KTR3041-V", k3041);
    row("KTR3042", k3042);   row("KTR3042-V", k3042);
    row("KTR3043", k3043);   row("KTR3043-V", k3043);
    row("KTR6041", {15, 600, 150, 620, 17, 170, 600, 60, 15, 1.5f, 0, 0, 0});
    row("KTR6042", {20, 600, 300, 620, 22, 320, 600, 60, 20, 2, 0, 0, 0});
    row("KTR6043", {30, 600, 300, 620, 32, 320, 600, 60, 30, 3, 0, 0, 0});
    row("KTR8672", {40, 150, 500, 155, 44, 520, 150, 15, 40, 4, 25, 105, 30});
    row("KTR8672N", {40, 600, 500, 630, 44, 520, 600, 60, 40, 4, 25, 425, 44});
    row("KTR8674", {80, 600, 1000, 605, 88, 1040, 600, 60, 80, 8, 50, 105, 55});
    row("KTR8674N", {80, 600, 1000, 605, 88, 1040, 600, 60, 80, 8, 50, 425, 55});
    row("KTR8679N", {240, 600, 3000, 605, 245, 3100, 600, 60, 240, 24, 150, 425, 155});
}

void tst_ModelLimits::everyModelGivesItsLimits()
{
    QFETCH(QString, model);
    QFETCH(ModelLimits, want);
    QuellonFixture f;
    // A previous model with other values, so that nothing is left over by chance.
    f.identify("KTR8679N");
    // Clearing after the first identification lets count 1 prove that the second model reply sends
    // exactly one set of limits.
    f.limits->clear();
    f.feed("SYS:DEVTYPE:P", QString("Darvik,%1,SN,V1\n").arg(model));
    QCOMPARE(f.limits->count(), 1);
    const elcLimitParam l = f.lastLimits();
    compareDc(l, want);
    compareFixed(l);
    // An AC maximum of the table or, without one, the DC value.
    QCOMPARE(l.limitMaxAcCurr, want.acCurr > 0 ? want.acCurr : want.curr);
    QCOMPARE(l.limitMaxAcOvp, want.acOvp > 0 ? want.acOvp : want.ovp);
    QCOMPARE(l.limitMaxAcOcp, want.acOcp > 0 ? want.acOcp : want.ocp);
    // The model identifier is compared exactly.
    QVERIFY(!ModelTable::find(model.toLower()));
}

void tst_ModelLimits::tableHasEveryModel()
{
    // 36 is the number of rows in everyModelGivesItsLimits_data: fourteen lines of two names plus
    // eight single rows. The table lists no R variant of 8674 or 8672, and a leading space is not
    // trimmed.
    QCOMPARE(ModelTable::models().size(), 36);
    QVERIFY(!ModelTable::find("KTR8674R"));
    QVERIFY(!ModelTable::find("KTR8672R"));
    QVERIFY(!ModelTable::find(" KTR8548"));
}

// The flags are decided apart from the table. Case is ignored ("ktr8674"), 8674R counts though the
// table lacks it, only the 8674 names forbid parallel operation, and an empty model sets neither
// flag.
void tst_ModelLimits::modelFlags_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("noParallel");
    QTest::addColumn<bool>("acDc");
    QTest::newRow("8548") << "KTR8548" << false << false;
    QTest::newRow("8674") << "KTR8674" << true << true;
    QTest::newRow("8674R") << "KTR8674R" << true << true;
    QTest::newRow("8674N") << "KTR8674N" << true << true;
    QTest::newRow("8674 lower case") << "ktr8674" << true << true;
    QTest::newRow("8672") << "KTR8672" << false << true;
    QTest::newRow("8672R") << "KTR8672R" << false << true;
    QTest::newRow("8672N") << "KTR8672N" << false << true;
    QTest::newRow("8679N") << "KTR8679N" << false << true;
    QTest::newRow("1541") << "KTR1541" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void tst_ModelLimits::modelFlags()
{
    QFETCH(QString, model);
    QFETCH(bool, noParallel);
    QFETCH(bool, acDc);
    QuellonFixture f;
    f.identify("KTR8548");
    f.window->recvAcDcMode(true);
    QVERIFY(acModeFlag);
    f.feed("SYS:DEVTYPE:P", QString("Darvik,%1,SN,V1\n").arg(model));
    QCOMPARE(noParallelModelFlag, noParallel);
    QCOMPARE(acDcModelFlag, acDc);
    QVERIFY(!acModeFlag); // the lookup clears the AC choice
    // Models without parallel operation disable both the parallel switch and the BAT page button.
    QCOMPARE(f.widget<QComboBox>("comboBoxPaStatus")->isEnabled(), !noParallel);
    QCOMPARE(f.widget<QPushButton>("pushButtonEnterBAT")->isEnabled(), !noParallel);
}

// The series flag follows the first series number found in the name: 85 and 86 give 0, while 15,
// 30 and 60 give 1, whatever the prefix. Example: X1585 holds 15 before 85, so it gives 1. A name
// without one keeps the previous value.
void tst_ModelLimits::seriesFlag_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("85") << "KTR8548" << 1 << 0;
    QTest::newRow("86") << "KTR8674" << 1 << 0;
    QTest::newRow("15") << "KTR1541" << 0 << 1;
    QTest::newRow("30") << "KTR3043-V" << 0 << 1;
    QTest::newRow("60") << "KTR6041" << 0 << 1;
    QTest::newRow("other prefix") << "ABC6042" << 0 << 1;
    QTest::newRow("first number wins") << "X1585" << 0 << 1;
    QTest::newRow("none keeps 1") << "KTR9999" << 1 << 1;
    QTest::newRow("none keeps 0") << "KTR9999" << 0 << 0;
    QTest::newRow("empty keeps") << "" << 1 << 1;
}

void tst_ModelLimits::seriesFlag()
{
    QFETCH(QString, model);
    QFETCH(int, before);
    QFETCH(int, after);
    QuellonFixture f;
    // modelSeriesFlag is global, so it is set here and put back to 0 at the end.
    modelSeriesFlag = before;
    f.identify(model);
    QCOMPARE(modelSeriesFlag, after);
    modelSeriesFlag = 0;
}

// An unlisted model keeps the previous DC limits, but its AC maxima fall back to those DC values.
// Example: after KTR8672, the malformed reply leaves curr 40, pow 500 and ovp 155 (8672's), while
// AC curr drops from 25 to 40.
void tst_ModelLimits::unlistedModelKeepsPreviousLimits()
{
    QuellonFixture f;
    // Before any model: the defaults.
    f.window->recvLimitParamAck();
    const elcLimitParam defaults = f.lastLimits();
    QCOMPARE(defaults.limitMaxCurr, 40.0f);
    QCOMPARE(defaults.limitMaxOvp, 165.0f);
    QCOMPARE(defaults.limitMaxAcOcp, 44.0f);

    f.identify("KTR8672"); // AC maxima of its own
    QCOMPARE(f.lastLimits().limitMaxAcCurr, 25.0f);
    f.limits->clear();
    f.feed("SYS:DEVTYPE:P", "malformed\n"); // no second field: empty model
    const elcLimitParam l = f.lastLimits();
    QCOMPARE(l.limitMaxCurr, 40.0f);
    QCOMPARE(l.limitMaxPow, 500.0f);
    QCOMPARE(l.limitMaxOvp, 155.0f);
    QCOMPARE(l.limitMaxAcCurr, l.limitMaxCurr);
    QCOMPARE(l.limitMaxAcOvp, l.limitMaxOvp);
    QCOMPARE(l.limitMaxAcOcp, l.limitMaxOcp);
    QVERIFY(!acDcModelFlag);

    // 8674R is in the flag lists but not the table, so both flags turn on while curr 40 and pow
    // 500 stay from KTR8672.
    f.feed("SYS:DEVTYPE:P", "Darvik,KTR8674R,SN,V1\n"); // in the lists, not in the table
    QVERIFY(acDcModelFlag);
    QVERIFY(noParallelModelFlag);
    QCOMPARE(f.lastLimits().limitMaxCurr, 40.0f);
    QCOMPARE(f.lastLimits().limitMaxPow, 500.0f);
}

// recvAcDcMode sends the limits once, unchanged, and keeps BAT disabled while AC mode is chosen;
// later ticks do not undo this. Turning AC mode off enables BAT again.
void tst_ModelLimits::acDcChoice()
{
    QuellonFixture f;
    f.identify("KTR8672");
    auto *bat = f.widget<QPushButton>("pushButtonEnterBAT");
    QVERIFY(bat->isEnabled());
    f.limits->clear();
    f.window->recvAcDcMode(true);
    QVERIFY(acModeFlag);
    QVERIFY(!bat->isEnabled());
    QCOMPARE(f.limits->count(), 1);
    QCOMPARE(f.lastLimits().limitMaxAcCurr, 25.0f); // unchanged; the page chooses
    f.tick(2); // the panel refresh keeps the choice
    QVERIFY(!bat->isEnabled());
    f.window->recvAcDcMode(false);
    QVERIFY(!acModeFlag);
    QVERIFY(bat->isEnabled());
}

// Each of the page's two requests is answered with its own send; 15 is the KTR1541 current.
void tst_ModelLimits::limitsRequestedByPage()
{
    QuellonFixture f;
    f.identify("KTR1541");
    f.limits->clear();
    f.window->recvLimitValueAck();
    f.window->recvLimitParamAck();
    QCOMPARE(f.limits->count(), 2);
    QCOMPARE(f.lastLimits().limitMaxCurr, 15.0f);
}

void tst_ModelLimits::rescaleWithUnits_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("units");
    QTest::newRow("8548 x3") << "KTR8548" << 3;
    QTest::newRow("8548 x2") << "KTR8548" << 2;
    QTest::newRow("1541 x4") << "KTR1541" << 4;
    QTest::newRow("8679N x10") << "KTR8679N" << 10;
}

// With parallel operation on, a count of N multiplies curr, pow, ocp and opp and divides the
// maximum resistance. Volt, ovp, AC curr and minimum resistance stay. Example: KTR8548 x3 gives
// curr 40×3 = 120 and resistance 7500/3 = 2500.
void tst_ModelLimits::rescaleWithUnits()
{
    QFETCH(QString, model);
    QFETCH(int, units);
    QuellonFixture f;
    f.identify(model);
    const elcLimitParam single = f.lastLimits();
    f.feed("SYS:PARALLEL:P", "ON\n");
    f.limits->clear();
    f.feed("SYS:PARNUM:P", QString("%1\n").arg(units));
    QCOMPARE(f.limits->count(), 1);
    const elcLimitParam l = f.lastLimits();
    QCOMPARE(l.limitMaxCurr, units * single.limitMaxCurr);
    QCOMPARE(l.limitMaxPow, units * single.limitMaxPow);
    QCOMPARE(l.limitMaxRes, single.limitMaxRes / units);
    QCOMPARE(l.limitMaxOcp, units * single.limitMaxOcp);
    QCOMPARE(l.limitMaxOpp, units * single.limitMaxOpp);
    // Single-unit fields.
    QCOMPARE(l.limitMaxVolt, single.limitMaxVolt);
    QCOMPARE(l.limitMaxOvp, single.limitMaxOvp);
    QCOMPARE(l.limitMaxAcCurr, single.limitMaxAcCurr);
    QCOMPARE(l.limitMinRes, single.limitMinRes);

    // A new count scales the single-unit values, not the scaled ones.
    f.feed("SYS:PARNUM:P", "1\n");
    // Had scaling compounded, curr would stay at N times the single value instead of returning to
    // it.
    QCOMPARE(f.lastLimits().limitMaxCurr, single.limitMaxCurr);
    QCOMPARE(f.lastLimits().limitMaxRes, single.limitMaxRes);
    // The next model reply restores the single-unit limits.
    f.feed("SYS:PARNUM:P", QString("%1\n").arg(units));
    // The model reply restores single-unit limits while the count shown online stays at N.
    f.feed("SYS:DEVTYPE:P", QString("a,%1,SN,V1\n").arg(model));
    QCOMPARE(f.lastLimits().limitMaxCurr, single.limitMaxCurr);
    f.tick();
    QCOMPARE(f.text("labelPaOnline"), QString::number(units));
}

// Counts of 0, non-numeric, negative or INT_MAX send no limits. A repeated count of 3 sends once,
// and the same data with NoReply status sends nothing. Example: 3 × 40 = 120 and 7500 / 3 = 2500.
void tst_ModelLimits::rescaleIgnoresZeroAndKnownCount()
{
    QuellonFixture f;
    f.identify("KTR8548");
    f.feed("SYS:PARALLEL:P", "ON\n");
    f.limits->clear();
    f.feed("SYS:PARNUM:P", "0\n");
    f.feed("SYS:PARNUM:P", "abc\n");
    f.feed("SYS:PARNUM:P", "-3\n");          // would turn the limits negative
    f.feed("SYS:PARNUM:P", "2147483647\n");  // no parallel system has that many
    QVERIFY(f.limits->isEmpty());
    f.feed("SYS:PARNUM:P", "3\n");
    f.feed("SYS:PARNUM:P", "3\n");
    f.feed("SYS:PARNUM:P", "3\n", DataPack::NoReply);
    QCOMPARE(f.limits->count(), 1);
    QCOMPARE(f.lastLimits().limitMaxCurr, 120.0f);
    QCOMPARE(f.lastLimits().limitMaxRes, 2500.0f);
    f.tick();
    QCOMPARE(f.text("labelPaOnline"), QString("3"));
}

void tst_ModelLimits::parallelOffRestoresOneUnit_data()
{
    QTest::addColumn<bool>("byOperator");
    QTest::newRow("operator") << true;
    QTest::newRow("instrument reply") << false;
}

namespace {
// Identified, parallel operation on with `units` online; the single unit's limits.
elcLimitParam parallelWithUnits(QuellonFixture &f, int units)
{
    f.identify("KTR8549R");
    const elcLimitParam single = f.lastLimits();
    f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(1);
    f.feed("SYS:PARNUM:P", QString::number(units) + "\n");
    return single;
}

// Both ways must end in the same state and send the single "PAR 0" command checked by the caller.
void turnParallelOff(QuellonFixture &f, bool byOperator)
{
    if (byOperator)
        f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(0);
    else
        f.feed("SYS:PARALLEL:P", "OFF\n");
}
} // namespace

// Parallel operation off: one unit's limits at once, sent once.
void tst_ModelLimits::parallelOffRestoresOneUnit()
{
    QFETCH(bool, byOperator);
    QuellonFixture f;
    const elcLimitParam single = parallelWithUnits(f, 4);
    // Example: KTR8549R curr 40 × 4 units = 160.
    QCOMPARE(f.lastLimits().limitMaxCurr, 4 * single.limitMaxCurr);

    f.clearRecords();
    turnParallelOff(f, byOperator);
    QVERIFY(!parallelFlag);
    QCOMPARE(f.sent->datas(), QStringList{"PAR 0\n"});
    QCOMPARE(f.limits->count(), 1);
    const elcLimitParam l = f.lastLimits();
    QCOMPARE(l.limitMaxCurr, single.limitMaxCurr);
    QCOMPARE(l.limitMaxPow, single.limitMaxPow);
    QCOMPARE(l.limitMaxRes, single.limitMaxRes);
    QCOMPARE(l.limitMaxOcp, single.limitMaxOcp);
    QCOMPARE(l.limitMaxOpp, single.limitMaxOpp);

    // Off once more: nothing left to restore.
    f.feed("SYS:PARALLEL:P", "OFF\n");
    QCOMPARE(f.limits->count(), 1);
}

// Reuses the operator and instrument-reply rows.
void tst_ModelLimits::unitCountAskedBeforeParallelOff_data()
{
    parallelOffRestoresOneUnit_data();
}

// A unit count asked while parallel operation was on and answered after it
// went off scales nothing; a count asked after it is on again does.
void tst_ModelLimits::unitCountAskedBeforeParallelOff()
{
    QFETCH(bool, byOperator);
    QuellonFixture f;
    const elcLimitParam single = parallelWithUnits(f, 2);
    QCOMPARE(f.lastLimits().limitMaxCurr, 2 * single.limitMaxCurr);
    auto *enable = f.widget<QComboBox>("comboBoxPaStatus");
    // Ticks until PAR:NUM? goes out, six ticks at most, and returns how often it was sent since
    // the clear; the loop stops at the first one.
    const auto askCount = [&f] {
        f.sent->clear();
        for (int i = 0; i < 6 && !f.sent->datas().contains("PAR:NUM?\n"); ++i)
            f.tick();
        return f.sent->datas().count("PAR:NUM?\n");
    };
    QVERIFY(askCount() >= 1);

    turnParallelOff(f, byOperator);
    QCOMPARE(f.lastLimits().limitMaxCurr, single.limitMaxCurr);
    f.clearRecords();
    // A stale count answered after parallel operation went off scales nothing, and while off the
    // ticks send no new limits.
    f.feed("SYS:PARNUM:P", "2\n"); // the count asked before
    QCOMPARE(f.limits->count(), 0);
    f.tick(4);
    QCOMPARE(f.limits->count(), 0);

    // Turned on again, the count is asked exactly once and its answer scales: 3 × 40 = 120.
    enable->setCurrentIndex(1);
    QCOMPARE(askCount(), 1);
    f.feed("SYS:PARNUM:P", "3\n");
    QCOMPARE(f.limits->count(), 1);
    QCOMPARE(f.lastLimits().limitMaxCurr, 3 * single.limitMaxCurr);
}

void tst_ModelLimits::parallelReplies()
{
    QuellonFixture f;
    f.identify("KTR8548");
    auto *role = f.widget<QComboBox>("comboBoxPaM");
    auto *enable = f.widget<QComboBox>("comboBoxPaStatus");
    auto *addr = f.widget<QSpinBox>("spinBoxPaAddr");
    QCOMPARE(role->currentIndex(), 1); // master after the reset
    QCOMPARE(addr->value(), 10);
    QVERIFY(!addr->isEnabled());

    f.sent->clear();
    // Whitespace and line ends around the reply are trimmed. Replies other than ON and OFF
    // ("maybe") leave the flag as it was.
    f.feed("SYS:PARALLEL:P", " ON \r\n");
    QVERIFY(parallelFlag);
    QCOMPARE(enable->currentIndex(), 1);
    // The shown state goes back to the instrument.
    QCOMPARE(f.sent->datas(), QStringList{"PAR 1\n"});
    f.tick();
    QCOMPARE(f.text("labelParallelStatus"), QString("ON"));
    QCOMPARE(f.widget<QLabel>("labelParallelStatus")->styleSheet(), QString("color: rgb(0, 255, 0);"));

    f.feed("SYS:PARSM:P", "SLAVE\n");
    QCOMPARE(role->currentIndex(), 0);
    f.feed("SYS:ADDRESS:P", "4\n");
    QCOMPARE(addr->value(), 4);
    // An unknown role reply leaves the role combo at slave.
    f.feed("SYS:PARSM:P", "something\n");
    QCOMPARE(role->currentIndex(), 0);
    f.feed("SYS:PARALLEL:P", "maybe\n");
    QVERIFY(parallelFlag);
    f.feed("SYS:PARALLEL:P", "OFF\n");
    QVERIFY(!parallelFlag);
    QCOMPARE(enable->currentIndex(), 0);
    // Master: the address reply does not change the slave address shown.
    f.feed("SYS:PARSM:P", "MASTER\n");
    f.feed("SYS:ADDRESS:P", "6\n");
    QCOMPARE(addr->value(), 10);
    f.feed("SYS:PARSM:P", "SLAVE\n");
    QCOMPARE(addr->value(), 4);
}

// Entries above 9 are clamped to 9. Example: 10 is sent as "PAR:ADD 9" and the box shows 9.
void tst_ModelLimits::slaveAddress_data()
{
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("sent");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("9") << 9 << 9;
    QTest::newRow("10") << 10 << 9;
}

void tst_ModelLimits::slaveAddress()
{
    QFETCH(int, entered);
    QFETCH(int, sent);
    QuellonFixture f;
    f.identify("KTR8548");
    f.feed("SYS:PARSM:P", "SLAVE\n");
    auto *addr = f.widget<QSpinBox>("spinBoxPaAddr");
    addr->setValue(entered);
    f.sent->clear();
    // Invoking editingFinished acts as the operator finishing an entry. The command goes out under
    // SYS:ADDRESS:P with needReply 0.
    QMetaObject::invokeMethod(addr, "editingFinished");
    QCOMPARE(f.sent->datas(), QStringList{QString("PAR:ADD %1\n").arg(sent)});
    QCOMPARE(f.sent->packs.first().key, QString("SYS:ADDRESS:P"));
    QCOMPARE(f.sent->packs.first().needReply, 0);
    QCOMPARE(addr->value(), sent);

    // As master the address is not sent.
    f.feed("SYS:PARSM:P", "MASTER\n");
    f.sent->clear();
    QMetaObject::invokeMethod(addr, "editingFinished");
    QVERIFY(f.sent->packs.isEmpty());
}

// Before identification, panel changes send nothing and the flag stays off. Afterwards each change
// sends one command: status index 0/1 gives PAR 0/1, role index 1 (master) gives PAR:ID 1 and
// index 0 gives PAR:ID 0.
void tst_ModelLimits::panelChangesNeedIdentification()
{
    QuellonFixture f;
    f.openLink();
    f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(1);
    f.widget<QComboBox>("comboBoxPaM")->setCurrentIndex(0);
    QMetaObject::invokeMethod(f.widget<QSpinBox>("spinBoxPaAddr"), "editingFinished");
    QVERIFY(f.sent->packs.isEmpty());
    QVERIFY(!parallelFlag);

    f.identify("KTR8548");
    f.sent->clear();
    f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(0);
    f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(1);
    QVERIFY(parallelFlag);
    f.widget<QComboBox>("comboBoxPaM")->setCurrentIndex(1);
    f.widget<QComboBox>("comboBoxPaM")->setCurrentIndex(0);
    QCOMPARE(f.sent->datas(), (QStringList{"PAR 0\n", "PAR 1\n", "PAR:ID 1\n", "PAR:ID 0\n"}));
    QCOMPARE(f.sent->keys(), (QStringList{"SYS:PARALLEL:P", "SYS:PARALLEL:P", "SYS:PARSM:P", "SYS:PARSM:P"}));
}

// The page buttons follow the panel on the next tick. A parallel master keeps CCCV and LIST, a
// slave loses both, and BAT is off in either case; parallel off enables all three again.
void tst_ModelLimits::panelEnablesPageButtons()
{
    QuellonFixture f;
    f.identify("KTR8548");
    auto *cccv = f.widget<QPushButton>("pushButtonEnterCCCV");
    auto *list = f.widget<QPushButton>("pushButtonEnterLIST");
    auto *bat = f.widget<QPushButton>("pushButtonEnterBAT");
    f.feed("SYS:PARALLEL:P", "ON\n");
    f.tick();
    QVERIFY(cccv->isEnabled());
    QVERIFY(list->isEnabled());
    QVERIFY(!bat->isEnabled()); // never in parallel operation
    QVERIFY(!f.widget<QComboBox>("comboBoxPaM")->isEnabled());

    f.feed("SYS:PARSM:P", "SLAVE\n");
    f.tick();
    QVERIFY(!cccv->isEnabled());
    QVERIFY(!list->isEnabled());
    QVERIFY(!bat->isEnabled());

    f.feed("SYS:PARALLEL:P", "OFF\n");
    f.tick();
    QVERIFY(cccv->isEnabled());
    QVERIFY(list->isEnabled());
    QVERIFY(bat->isEnabled());
    QVERIFY(f.widget<QComboBox>("comboBoxPaM")->isEnabled());
    QVERIFY(f.widget<QSpinBox>("spinBoxPaAddr")->isEnabled()); // slave
    QCOMPARE(f.text("labelPaOnline"), QString("0"));
}

// Local mode resets the panel to its defaults: master, parallel off, address 10.
void tst_ModelLimits::lossResetsParallel()
{
    QuellonFixture f;
    f.identify("KTR8548");
    f.feed("SYS:PARALLEL:P", "ON\n");
    f.feed("SYS:PARSM:P", "SLAVE\n");
    QVERIFY(parallelFlag);
    f.tick();
    QVERIFY(!f.widget<QPushButton>("pushButtonEnterCCCV")->isEnabled());
    f.feed("SYS:REM:P", "0\n");
    f.tick();
    QVERIFY(!parallelFlag);
    QVERIFY(f.widget<QPushButton>("pushButtonEnterCCCV")->isEnabled());
    QVERIFY(f.widget<QPushButton>("pushButtonEnterLIST")->isEnabled());
    QCOMPARE(f.widget<QComboBox>("comboBoxPaM")->currentIndex(), 1);
    QCOMPARE(f.widget<QComboBox>("comboBoxPaStatus")->currentIndex(), 0);
    QCOMPARE(f.widget<QSpinBox>("spinBoxPaAddr")->value(), 10);
    QCOMPARE(f.text("labelParallelStatus"), QString("OFF"));
}


// However the link goes, parallel operation ends with it: the flag is off and
// limits scaled for N units are back to one unit's, also for a next
// instrument whose model the table does not know.
void tst_ModelLimits::parallelResetOnEveryLinkLoss_data()
{
    // code8 is the serial worker's SeriousError report; giveup feeds 82 unanswered remote-mode
    // replies to reach the give-up the row names; tick closes the link from the panel and lets a
    // tick notice it.
    QTest::addColumn<QString>("path");
    QTest::newRow("serial loss report") << "code8";
    QTest::newRow("give-up after misses") << "giveup";
    QTest::newRow("local mode") << "local";
    QTest::newRow("link closed, next tick") << "tick";
    QTest::newRow("program quits") << "quit";
}

void tst_ModelLimits::parallelResetOnEveryLinkLoss()
{
    QFETCH(QString, path);
    QuellonFixture f;
    f.identify("KTR8548");
    const elcLimitParam single = f.lastLimits();
    f.feed("SYS:REM:P", "1\n"); // remote mode seen
    f.feed("SYS:PARALLEL:P", "ON\n");
    f.feed("SYS:PARNUM:P", "3\n");
    QVERIFY(parallelFlag);
    QCOMPARE(f.lastLimits().limitMaxCurr, 3 * single.limitMaxCurr);

    if (path == "code8") {
        SerialLinkPack r;
        r.key = "SERIAL:link";
        r.code = SerialLinkPack::SeriousError;
        f.window->recvSerialInfoFun(r);
    } else if (path == "giveup") {
        for (int i = 0; i < 82; ++i)
            f.feed("SYS:REM:P", "err", DataPack::NoReply);
    } else if (path == "local") {
        f.feed("SYS:REM:P", "0\n");
    } else if (path == "tick") {
        f.widget<QPushButton>("pushButtonSerialSW")->click(); // the operator closes it
        f.tick();
    } else {
        f.window->releaseLink();
    }
    // One more tick after each path, since the status label is refreshed on a tick.
    f.tick();
    QVERIFY(!parallelFlag);
    QCOMPARE(f.text("labelParallelStatus"), QString("OFF"));
    QCOMPARE(f.lastLimits().limitMaxCurr, single.limitMaxCurr);
    QCOMPARE(f.lastLimits().limitMaxRes, single.limitMaxRes);
    QCOMPARE(f.lastLimits().limitMaxPow, single.limitMaxPow);

    // The next instrument, of a model the table does not list.
    f.identify("XYZ0000");
    QCOMPARE(f.lastLimits().limitMaxCurr, single.limitMaxCurr);
}

namespace {
// PAR:NUM? is left out, so only reads of the three settings are counted.
const QStringList kParallelReads = {"PAR?\n", "PAR:ID?\n", "PAR:ADD?\n"};

// Keeps the matching commands in send order, duplicates included, so a repeated read shows up
// twice.
QStringList parallelReads(const QuellonFixture &f)
{
    QStringList r;
    for (const QString &d : f.sent->datas()) {
        if (kParallelReads.contains(d))
            r << d;
    }
    return r;
}

// Ticks until the unit count is asked (at most six), then answers it.
void answerUnitCount(QuellonFixture &f, int units)
{
    f.sent->clear();
    for (int i = 0; i < 6 && !f.sent->datas().contains("PAR:NUM?\n"); ++i)
        f.tick();
    QVERIFY(f.sent->datas().contains("PAR:NUM?\n"));
    f.feed("SYS:PARNUM:P", QString("%1\n").arg(units));
}
} // namespace

// A parallel change that the worker could not write (the link was down) does
// not stay on the panel or in the limits: once the line is in step again the
// instrument's setting is read, and the panel and the limits follow it. While
// the line is down nothing is asked.
void tst_ModelLimits::unwrittenParallelChangeIsReadBack_data()
{
    // In every row the instrument's answer contradicts the operator's change, so the panel must
    // end showing the instrument's setting.
    QTest::addColumn<bool>("instrumentOn");     // the instrument's parallel state ...
    QTest::addColumn<bool>("instrumentMaster"); // ... role (a slave at address 4) ...
    QTest::addColumn<int>("units");             // ... and units online while on
    QTest::addColumn<QString>("change");        // the operator's change during the outage
    QTest::addColumn<QString>("command");       // the command that was not written
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("read");          // the query asked once the line is back
    QTest::addColumn<QString>("answer");        // the instrument's answer

    QTest::newRow("on, instrument off") << false << true << 0 << "on" << "PAR 1\n" << "SYS:PARALLEL:P"
                                        << "PAR?\n" << "OFF\n";
    QTest::newRow("off, instrument on with 3 units")
        << true << true << 3 << "off" << "PAR 0\n" << "SYS:PARALLEL:P" << "PAR?\n" << "ON\n";
    QTest::newRow("slave, instrument master")
        << false << true << 0 << "slave" << "PAR:ID 0\n" << "SYS:PARSM:P" << "PAR:ID?\n" << "MASTER\n";
    QTest::newRow("master, instrument slave")
        << false << false << 0 << "master" << "PAR:ID 1\n" << "SYS:PARSM:P" << "PAR:ID?\n" << "SLAVE\n";
    QTest::newRow("slave address")
        << false << false << 0 << "address" << "PAR:ADD 7\n" << "SYS:ADDRESS:P" << "PAR:ADD?\n" << "4\n";
    QTest::newRow("slave address, instrument on as slave")
        << true << false << 2 << "address" << "PAR:ADD 7\n" << "SYS:ADDRESS:P" << "PAR:ADD?\n" << "4\n";
}

void tst_ModelLimits::unwrittenParallelChangeIsReadBack()
{
    QFETCH(bool, instrumentOn);
    QFETCH(bool, instrumentMaster);
    QFETCH(int, units);
    QFETCH(QString, change);
    QFETCH(QString, command);
    QFETCH(QString, key);
    QFETCH(QString, read);
    QFETCH(QString, answer);
    QuellonFixture f;
    auto *enable = f.widget<QComboBox>("comboBoxPaStatus");
    auto *role = f.widget<QComboBox>("comboBoxPaM");
    auto *addr = f.widget<QSpinBox>("spinBoxPaAddr");
    const int link = DataPack::TcpLink;
    f.identify("KTR8549R", 1);
    const elcLimitParam single = f.lastLimits();
    // The instrument's settings, read after the model reply.
    f.feed("SYS:PARALLEL:P", instrumentOn ? "ON\n" : "OFF\n");
    f.feed("SYS:PARSM:P", instrumentMaster ? "MASTER\n" : "SLAVE\n");
    f.feed("SYS:ADDRESS:P", "4\n");
    if (instrumentOn)
        answerUnitCount(f, units);
    // Example: instrument on with 3 units gives KTR8549R curr 40 × 3 = 120; off, the factor is 1.
    const int factor = instrumentOn ? units : 1;
    QCOMPARE(f.lastLimits().limitMaxCurr, factor * single.limitMaxCurr);

    // The connection is lost; the operator changes the panel.
    f.window->recvLineState(link, LineState::Down);
    f.sent->clear();
    if (change == "on" || change == "off") {
        enable->setCurrentIndex(change == "on" ? 1 : 0);
    } else if (change == "slave" || change == "master") {
        role->setCurrentIndex(change == "master" ? 1 : 0);
    } else {
        addr->setValue(7);
        QMetaObject::invokeMethod(addr, "editingFinished");
    }
    QCOMPARE(f.sent->datas(), QStringList{command});
    f.feed(key, command, DataPack::NotWritten);

    // Nothing is asked while the line is down or out of step.
    f.sent->clear();
    f.tick(4);
    f.window->recvLineState(link, LineState::OutOfStep);
    f.tick(4);
    QCOMPARE(parallelReads(f), QStringList());

    // In step again: the setting is read at once, and once.
    f.sent->clear();
    // The change to InStep sends the read at once, before any tick, under the command's key with
    // needReply 1. Two ticks later it still has not been repeated while its answer is pending.
    f.window->recvLineState(link, LineState::InStep);
    QCOMPARE(parallelReads(f), QStringList{read});
    QCOMPARE(f.sent->withKey(key).size(), 1);
    QCOMPARE(f.sent->withKey(key).first().needReply, 1);
    f.tick(2);
    QCOMPARE(parallelReads(f), QStringList{read});
    f.feed(key, answer);
    if (instrumentOn)
        answerUnitCount(f, units);

    // The panel and the limits show what the instrument holds.
    QCOMPARE(parallelFlag, instrumentOn);
    QCOMPARE(enable->currentIndex(), instrumentOn ? 1 : 0);
    QCOMPARE(role->currentIndex(), instrumentMaster ? 1 : 0);
    // A master shows the default 10, a slave the 4 it holds.
    QCOMPARE(addr->value(), instrumentMaster ? 10 : 4);
    QCOMPARE(f.lastLimits().limitMaxCurr, factor * single.limitMaxCurr);
    // Example: with 3 units, 7500 / 3 = 2500; with factor 1 it is unchanged.
    QCOMPARE(f.lastLimits().limitMaxRes, single.limitMaxRes / factor);
    f.tick();
    QCOMPARE(f.text("labelParallelStatus"), QString(instrumentOn ? "ON" : "OFF"));
    QCOMPARE(f.text("labelPaOnline"), QString::number(instrumentOn ? units : 0));

    // Read: nothing more is asked.
    f.sent->clear();
    f.tick(6);
    QCOMPARE(parallelReads(f), QStringList());
}

// The parallel settings read after the model reply, or after a change that
// was not written, are asked again on a later tick when a read got no reply
// (or a reply that is not the setting), while the line is in step, four
// times at most. A change that was written is not read back.
void tst_ModelLimits::parallelReadAskedAgain_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("read");
    // The DataPack status the worker reports for the failed read; NotNumeric stands for an address
    // reply that is not a number.
    QTest::addColumn<int>("status");
    QTest::newRow("state, no reply") << "model" << "SYS:PARALLEL:P" << "PAR?\n" << int(DataPack::NoReply);
    QTest::newRow("role, no reply") << "model" << "SYS:PARSM:P" << "PAR:ID?\n" << int(DataPack::NoReply);
    QTest::newRow("address, not a number")
        << "model" << "SYS:ADDRESS:P" << "PAR:ADD?\n" << int(DataPack::NotNumeric);
    QTest::newRow("unwritten change, no reply")
        << "unwritten" << "SYS:PARALLEL:P" << "PAR?\n" << int(DataPack::NoReply);
}

void tst_ModelLimits::parallelReadAskedAgain()
{
    QFETCH(QString, cause);
    QFETCH(QString, key);
    QFETCH(QString, read);
    QFETCH(int, status);
    QuellonFixture f;
    f.identify("KTR8548");
    // The other settings answer.
    for (const QString k : {"SYS:PARALLEL:P", "SYS:PARSM:P", "SYS:ADDRESS:P"}) {
        if (k != key || cause == "unwritten")
            f.feed(k, k == "SYS:PARALLEL:P" ? "OFF\n" : k == "SYS:PARSM:P" ? "MASTER\n" : "1\n");
    }
    if (cause == "unwritten") {
        // A change that was written comes back with nothing, and is not read.
        f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(1);
        f.sent->clear();
        f.tick(4);
        QCOMPARE(parallelReads(f), QStringList());
        f.widget<QComboBox>("comboBoxPaStatus")->setCurrentIndex(0);
        f.feed(key, "PAR 0\n", DataPack::NotWritten);
    }
    int asked = 1; // the first read went out with the model reply or the unwritten change
    // Each round fails the pending read, goes out of step (no read within two ticks) and comes
    // back in step. Only that read may follow. Trace: asked goes 1→2→3→4 in rounds 0 to 2, then
    // stays at 4 for rounds 3 to 7, so eight rounds show the cap holding.
    for (int round = 0; round < 8; ++round) {
        f.feed(key, "err", status);
        f.sent->clear();
        // Out of step: the next ask waits for the line.
        f.window->recvLineState(DataPack::SerialLink, LineState::OutOfStep);
        f.tick(2);
        QCOMPARE(parallelReads(f), QStringList());
        f.window->recvLineState(DataPack::SerialLink, LineState::InStep);
        f.tick(2);
        const int now = parallelReads(f).count(read);
        QCOMPARE(parallelReads(f).size(), now); // only the unanswered one
        QCOMPARE(now, asked < 4 ? 1 : 0);
        asked += now;
    }
    QCOMPARE(asked, 4);
}

QTEST_MAIN(tst_ModelLimits)
#include "tst_modellimits.moc"
