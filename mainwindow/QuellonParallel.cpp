// Parallel operation: the parallel replies, the panel, and the limits scaled
// by the number of units online.

#include "Quellon.h"
#include "ui_Quellon.h"

#include "LineState.h"
#include "ModelFlags.h"
#include "QuellonConstants.h"
#include "ReplyRules.h"

#include <QDebug>

namespace {
const int kMaxParallelUnits = 99;

const QString kStyleParallelOn = QStringLiteral("color: rgb(0, 255, 0);");
} // namespace

namespace {
// The parallel setting whose setting and query carry the key; 0 for another key.
int parallelSettingOfKey(const QString &key)
{
    // The settings are bit flags (1, 2, 4) so they can be OR-ed into m_parallelToRead. Bit i
    // matches index i of m_parallelAsksLeft. The unit count gives 0 and so is never part of a
    // read.
    if (key == kKeyParallel)
        return 1;
    if (key == kKeyParallelRole)
        return 2;
    if (key == kKeyParallelAddress)
        return 4;
    return 0;
}
} // namespace

// The read bookkeeping runs first, then the reply updates parallelParam for its key. After that
// the panel is refreshed, and a reported OFF ends the scaling.
void Quellon::handleParallelReply(const DataPack &str)
{
    const bool received = str.status == DataPack::Received;
    const QString reply = str.data.trimmed();
    bool offReported = false;

    if (const int setting = parallelSettingOfKey(str.key)) {
        if (str.status == DataPack::NotWritten) {
            // A change the instrument never got: the panel and the limits
            // follow it no longer than until the instrument's value is read.
            qDebug() << "parallel setting not written:" << logPrefix(str.data);
            // The failed setting is scheduled for a fresh read. Returning here leaves
            // parallelParam and the panel as they are until that read answers.
            readParallelSettings(setting);
            return;
        }
        // The asked bit is always cleared. The to-read bit is cleared only on a received reply, so
        // a no-reply is asked again on a later tick while asks remain.
        parallelSettingAnswered(setting, received);
    }

    if (str.key == kKeyParallel) {
        qDebug() << "=========SYS:PARALLEL:P===========";
        if (!received)
            return;
        qDebug() << logPrefix(reply);
        if (reply == QLatin1String("ON")) {
            parallelParam.parallelOn = true;
            parallelFlag = true;
        } else if (reply == QLatin1String("OFF")) {
            // The end of scaling is deferred until after showParallelSettings, so the panel is
            // drawn first.
            offReported = true;
            parallelParam.parallelOn = false;
            parallelFlag = false;
        }
    } else if (str.key == kKeyParallelRole) {
        qDebug() << "=========SYS:PARSM:P===========";
        if (!received)
            return;
        qDebug() << logPrefix(reply);
        if (reply == QLatin1String("SLAVE"))
            parallelParam.isMaster = false;
        else if (reply == QLatin1String("MASTER"))
            parallelParam.isMaster = true;
    } else if (str.key == kKeyParallelCount) {
        // Every count reply, a no-reply included, settles one outstanding PAR:NUM? query.
        if (m_unitCountQueries > 0)
            --m_unitCountQueries;
        // Asked while parallel operation was still on: the count of units
        // it reports no longer holds.
        if (m_staleUnitCounts > 0) {
            // For example, if two queries were outstanding when parallel went off,
            // m_staleUnitCounts is 2 and the next two count replies are dropped.
            --m_staleUnitCounts;
            return;
        }
        if (!received)
            return;
        bool ok = false;
        // For example, "3" gives 3. "0", "abc" and "120" all end as 0, which is ignored below.
        int n = reply.toInt(&ok, 10);
        // A unit count below one, or beyond any parallel system, is no count
        // (it would turn the limits negative or absurd).
        if (!ok || n < 1 || n > kMaxParallelUnits)
            n = 0;
        // With onlineCount 2 and a reply of 3, the limits are rescaled from the base values. A
        // repeated 3 changes nothing.
        if (n != parallelParam.onlineCount && n != 0) {
            parallelParam.onlineCount = n;
            rescaleLimits();
        }
    } else if (str.key == kKeyParallelAddress) {
        qDebug() << "=========SYS:ADDRESS:P===========";
        if (!received)
            return;
        // Only a slave takes the instrument's address. A master's panel shows masterAddress
        // instead.
        if (!parallelParam.isMaster)
            parallelParam.address = reply.toInt(nullptr, 10);
    }
    showParallelSettings();
    if (offReported)
        endParallelScaling();
}

// One unit again: its limits hold at once, and a later unit count scales
// them afresh.
void Quellon::endParallelScaling()
{
    // With onlineCount at 0, rescaleLimits does nothing until a new valid count arrives.
    parallelParam.onlineCount = 0;
    // Every count query still outstanding now counts as stale, so its reply is dropped.
    m_staleUnitCounts = m_unitCountQueries;
    restoreSingleUnitLimits();
}

void Quellon::resetParallelOnLinkLoss()
{
    resetParallel();
    // Limits scaled for N units must not carry over to the next instrument.
    restoreSingleUnitLimits();
}

void Quellon::restoreSingleUnitLimits()
{
    // Resistance is divided rather than multiplied when scaling, so it is compared too. If nothing
    // differs, no redundant sendLimitParam goes out.
    const bool scaled = limitParam.limitMaxCurr != baseLimitParam.limitMaxCurr
                        || limitParam.limitMaxPow != baseLimitParam.limitMaxPow
                        || limitParam.limitMaxRes != baseLimitParam.limitMaxRes
                        || limitParam.limitMaxOcp != baseLimitParam.limitMaxOcp
                        || limitParam.limitMaxOpp != baseLimitParam.limitMaxOpp;
    if (!scaled)
        return;
    limitParam.limitMaxCurr = baseLimitParam.limitMaxCurr;
    limitParam.limitMaxPow = baseLimitParam.limitMaxPow;
    limitParam.limitMaxRes = baseLimitParam.limitMaxRes;
    limitParam.limitMaxOcp = baseLimitParam.limitMaxOcp;
    limitParam.limitMaxOpp = baseLimitParam.limitMaxOpp;
    emit sendLimitParam(limitParam);
}

void Quellon::readParallelSettings(int settings)
{
    // Each requested bit gets a fresh budget of kParallelReadAsks. Bits already pending but not in
    // `settings` keep what they have left.
    m_parallelToRead |= settings;
    for (int i = 0; i < 3; ++i) {
        if (settings & (1 << i))
            m_parallelAsksLeft[i] = kParallelReadAsks;
    }
    // The query goes out at once if the line is up. Otherwise the poll tick calls
    // askParallelSettings again.
    askParallelSettings();
}

void Quellon::askParallelSettings()
{
    // Out of step or down, a query gets no reply: the read waits for the line.
    if (devStatusFlag != 1 || m_lineState != LineState::InStep)
        return;
    for (int i = 0; i < 3; ++i) {
        const int setting = 1 << i;
        // At most one query per setting is in flight. An asked bit waits for
        // parallelSettingAnswered before it is sent again.
        if (!(m_parallelToRead & setting) || (m_parallelAsked & setting))
            continue;
        if (m_parallelAsksLeft[i] <= 0) {
            // An instrument that never answers is not asked forever.
            m_parallelToRead &= ~setting;
            continue;
        }
        --m_parallelAsksLeft[i];
        // The asks budget is spent per query sent, not per reply.
        m_parallelAsked |= setting;
        if (setting == ParallelState)
            queryParallel();
        else if (setting == ParallelRole)
            queryParallelRole();
        else
            queryParallelAddress();
    }
}

void Quellon::parallelSettingAnswered(int setting, bool received)
{
    m_parallelAsked &= ~setting;
    if (received)
        m_parallelToRead &= ~setting;
}

void Quellon::resetParallel()
{
    parallelParam = parallel();
    // The counters are zeroed with the settings, so a count reply from the old link is neither
    // counted nor taken as stale.
    m_unitCountQueries = m_staleUnitCounts = 0;
    m_parallelToRead = m_parallelAsked = 0;
    parallelFlag = false;
    showParallelSettings();
    updateParallelUi();
}

void Quellon::showParallelSettings()
{
    // Index 1 means master or on, and index 0 means slave or off, in both combos.
    ui->comboBoxPaM->setCurrentIndex(parallelParam.isMaster ? 1 : 0);
    ui->comboBoxPaStatus->setCurrentIndex(parallelParam.parallelOn ? 1 : 0);
    ui->spinBoxPaAddr->setValue(parallelParam.isMaster ? parallelParam.masterAddress : parallelParam.address);
}

void Quellon::updateParallelUi()
{
    const bool batteryOff = noParallelModelFlag || acMode;
    // While parallel operation is on, role and address are locked on the panel.
    if (parallelParam.parallelOn) {
        ui->comboBoxPaM->setEnabled(false);
        ui->spinBoxPaAddr->setEnabled(false);
        if (parallelParam.isMaster) {
            ui->pushButtonEnterCCCV->setEnabled(true);
            ui->pushButtonEnterLIST->setEnabled(true);
            ui->pushButtonEnterBAT->setEnabled(!batteryOff);
        } else {
            ui->pushButtonEnterCCCV->setEnabled(false);
            ui->pushButtonEnterLIST->setEnabled(false);
            ui->pushButtonEnterBAT->setEnabled(false);
        }
        ui->pushButtonEnterBAT->setEnabled(false);
    } else {
        ui->comboBoxPaM->setEnabled(true);
        ui->spinBoxPaAddr->setEnabled(true);
        // A former slave gets its page buttons back once parallel operation is off.
        ui->pushButtonEnterCCCV->setEnabled(true);
        ui->pushButtonEnterLIST->setEnabled(true);
        ui->pushButtonEnterBAT->setEnabled(!batteryOff);
        // With parallel operation off, the online label shows 0 and the limits no longer count
        // units.
        parallelParam.onlineCount = 0;
    }
    if (noParallelModelFlag)
        ui->comboBoxPaStatus->setEnabled(false);
    ui->spinBoxPaAddr->setEnabled(!parallelParam.isMaster);
    ui->labelPaOnline->setText(QString::number(parallelParam.onlineCount));
    // The status label follows parallelFlag. This file always sets it together with parallelOn.
    if (parallelFlag) {
        ui->labelParallelStatus->setText(QStringLiteral("ON"));
        ui->labelParallelStatus->setStyleSheet(kStyleParallelOn);
    } else {
        ui->labelParallelStatus->setText(QStringLiteral("OFF"));
        ui->labelParallelStatus->setStyleSheet(kStyleRed);
    }
}

void Quellon::rescaleLimits()
{
    const int n = parallelParam.onlineCount;
    // A count of 0 would mean dividing resistance by zero, so the limits stay as they are.
    if (n == 0)
        return;
    // For example, with n = 3 a base current of 40 becomes 120, while the base resistance of 7500
    // set in lookupModel becomes 2500.
    limitParam.limitMaxCurr = n * baseLimitParam.limitMaxCurr;
    limitParam.limitMaxPow = n * baseLimitParam.limitMaxPow;
    limitParam.limitMaxRes = baseLimitParam.limitMaxRes / n;
    limitParam.limitMaxOcp = n * baseLimitParam.limitMaxOcp;
    limitParam.limitMaxOpp = n * baseLimitParam.limitMaxOpp;
    emit sendLimitParam(limitParam);
}

void Quellon::on_comboBoxPaM_currentIndexChanged(int index)
{
    // Changes made while no instrument is identified touch neither parallelParam nor the
    // instrument.
    if (devStatusFlag != 1)
        return;
    parallelParam.isMaster = index != 0;
    // The combo index is sent as is as the PAR:ID value.
    setParallelRole(index);
    ui->spinBoxPaAddr->setValue(parallelParam.isMaster ? parallelParam.masterAddress : parallelParam.address);
}

void Quellon::on_spinBoxPaAddr_editingFinished()
{
    if (devStatusFlag != 1 || parallelParam.isMaster)
        return;
    int value = ui->spinBoxPaAddr->value();
    // Any value above 8 is set to 9. For example, 12 becomes 9 in both the spin box and
    // parallelParam.
    if (value > 8) {
        value = 9;
        ui->spinBoxPaAddr->setValue(value);
    }
    parallelParam.address = value;
    setParallelAddress(ui->spinBoxPaAddr->value());
}

void Quellon::on_comboBoxPaStatus_currentIndexChanged(int index)
{
    if (devStatusFlag != 1)
        return;
    // The panel's choice is taken before any reply. If the write fails, the NotWritten branch
    // re-reads the instrument's value.
    parallelParam.parallelOn = index != 0;
    qDebug() << (parallelParam.parallelOn ? "true" : "false");
    parallelFlag = parallelParam.parallelOn;
    setParallel(parallelParam.parallelOn);
    // Turning parallel operation off restores the single-unit limits at once, without waiting for
    // the reply.
    if (!parallelParam.parallelOn)
        endParallelScaling();
}
