// Battery test page: the test run (start, pause, resume, stop), the outcome
// reported by the instrument and the run controls.
#include "BATPage.h"
#include "ui_BATPage.h"

#include "BATProcessState.h"
#include "InstrumentCommands.h"
#include "ModelFlags.h"

namespace {

const char *const kRunning = "color: rgb(0, 255, 0);";
const char *const kPaused = "color: rgb(0, 0, 255);";
const char *const kStopped = "color: rgb(255, 0, 0);";

// Status replies after a fresh start that may still carry the outcome of the
// test before it. An instrument that takes the start reports 0 or 1 well
// within them; one that still reports that old outcome after all of them
// (about three seconds of polling) has not taken the start.
constexpr int kStaleOutcomeReplies = 4;
// Replies closer together than this count as one: on a slow link one status
// query may answer several polls at once.
constexpr qint64 kStaleOutcomeSpacingMs = 500;

} // namespace

bool BATPage::runGuard()
{
    if (!ready()) {
        showMessage(tr("设备未连接"));
        return false;
    }
    if (m_syncing) {
        showMessage(tr("本地数据同步中"));
        return false;
    }
    return true;
}

void BATPage::on_pushButtonOutSW_clicked()
{
    if (runGuard())
        setRunState(Running);
}

void BATPage::on_bntOutSW_PAUSE_clicked()
{
    if (!runGuard())
        return;
    m_stateBeforeCommand = m_runState;
    m_runState = Paused;
    setOutputState(2);
}

void BATPage::on_bntOutSW_STOP_clicked()
{
    if (!runGuard())
        return;
    m_stateBeforeCommand = m_runState;
    m_runState = Stopped;
    setOutputState(0);
}

void BATPage::setRunState(int state)
{
    if (state != Running) {
        m_runState = state;
        return;
    }
    if (!m_mode.setVoltFlag && !m_mode.setCapFlag && !m_mode.setTimeFlag) {
        showMessage(tr("无放电截止条件"));
        return;
    }
    const int previous = m_runState;
    m_stateBeforeCommand = previous;
    m_runState = Running;
    // A short circuit left on by the static page goes off before the input
    // goes on.
    if (ready() && shortCircuitFlag)
        send(InstrumentCommands::setShort(0));
    setOutputState(1);
    if (previous == Paused)
        return; // resume: the charts and the capacity go on
    resetCharts();
    m_show.cap = 0;
    m_show.skipTicks = 10;
    // Until the instrument reports the new test idle or testing, an outcome
    // it reports may be the old one.
    m_startUnconfirmed = true;
    m_staleOutcomeReplies = 0;
    m_timeAtStart = m_show.time;
    m_testTimeRestarted = false;
}

void BATPage::endTest(bool success)
{
    showHealthResults(success);
    m_runState = Stopped;
    setOutputState(0);
    showMessage(success ? tr("电池测试成功") : tr("电池测试失败"));
}

bool BATPage::awaitingNewTest() const
{
    // Replies that come in while the first ticks of the run are skipped
    // answer queries sent before the start: they say nothing about it.
    return m_startUnconfirmed && m_runState == Running && m_show.skipTicks <= 0;
}

void BATPage::noteTestTime(float seconds)
{
    // The old test's time stays as it ended; a new test counts from zero.
    if (awaitingNewTest() && seconds < m_timeAtStart)
        m_testTimeRestarted = true;
}

void BATPage::countStaleOutcome()
{
    if (!awaitingNewTest())
        return;
    const qint64 now = BATProcessState::instance().nowMs();
    if (m_staleOutcomeReplies > 0 && now - m_lastStaleOutcomeMs < kStaleOutcomeSpacingMs)
        return;
    m_lastStaleOutcomeMs = now;
    if (++m_staleOutcomeReplies < kStaleOutcomeReplies)
        return;
    // The instrument never left the old outcome: the new test did not start.
    m_startUnconfirmed = false;
    endTest(false);
}

void BATPage::handleTestStatus(int status)
{
    BATProcessState &s = BATProcessState::instance();
    m_show.status = status;
    followTestStatus(status);
    switch (status) {
    case 0:
    case 1:
        s.outcomeLatched = false;
        m_startUnconfirmed = false;
        break;
    case 2:
    case 3:
        // While latched, an outcome is the new test's only when it is not the
        // latched one, or when the instrument's time shows a new test ran: a
        // test can end before any poll sees it idle or testing.
        if (s.outcomeLatched
            && !(awaitingNewTest() && (status != s.latchedOutcome || m_testTimeRestarted))) {
            countStaleOutcome();
            break;
        }
        s.outcomeLatched = true;
        s.latchedOutcome = status;
        m_startUnconfirmed = false;
        endTest(status == 2);
        break;
    default:
        break;
    }
}

void BATPage::updateRunControls(int state)
{
    const bool running = state == Running;
    const bool paused = state == Paused;
    if (running) {
        ui->label_test_status->setText(tr("测试中"));
        ui->label_test_status->setStyleSheet(QLatin1String(kRunning));
    } else if (paused) {
        ui->label_test_status->setText(tr("暂停中"));
        ui->label_test_status->setStyleSheet(QLatin1String(kPaused));
    } else {
        ui->label_test_status->setText(tr("未开始"));
        ui->label_test_status->setStyleSheet(QLatin1String(kStopped));
    }
    ui->pushButtonOutSW->setEnabled(!running);
    ui->pushButtonOutSW->setText(paused ? tr("继续测试") : tr("开始测试"));
    ui->bntOutSW_PAUSE->setEnabled(running);
    ui->bntOutSW_STOP->setEnabled(running || paused);

    for (QWidget *w : std::initializer_list<QWidget *>{ui->SpinSetBatCurr, ui->vstopComboBox, ui->cstopComboBox,
                                                       ui->tstopComboBox, ui->SpinSetBatCap})
        w->setEnabled(!running);
    if (running) {
        ui->SpinSetVstop->setEnabled(false);
        ui->SpinSetCstop->setEnabled(false);
        ui->SpinSetTstop->setEnabled(false);
    } else {
        ui->commandLoadButton->setEnabled(true);
        applyCutoffEnables();
    }
    ui->commandReturnButton->setEnabled(!running && !paused);
}
