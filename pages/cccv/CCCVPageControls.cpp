// The static page's controls and limits: the limit values, the setting
// spin boxes and combos, the input and short-circuit switches, AC/DC and
// parallel operation.
#include "CCCVPage.h"
#include "ui_CCCVPage.h"

#include "CCCVStyles.h"
#include "Dialogs.h"
#include "ModelFlags.h"
#include "PageTools.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QThread>

#include <cmath>
#include <limits>

using namespace CCCVStyles;

namespace {

// Template for the AC/DC badge; updateAcDcBadge fills %1 with the background colour.
const char *const kBadgeStyle =
    "QLabel#labelAcDcBadge {  color: rgb(255, 255, 255);  background-color: %1;"
    "  border: 1px solid rgb(255, 255, 255);  border-radius: 6px;  padding: 1px 4px;}";

} // namespace

// ---------------------------------------------------------------------------
// Limits

float CCCVPage::currentMax() const
{
    // In AC mode the AC current maximum is used only if the model gave a positive one; otherwise
    // the DC maximum applies. ovpMax and ocpMax use the same fallback.
    return (acModeFlag && m_limit.limitMaxAcCurr > 0) ? m_limit.limitMaxAcCurr : m_limit.limitMaxCurr;
}

// In the low voltage range the CV voltage goes no higher than that range's
// full scale; the high range takes the model's maximum.
float CCCVPage::voltMax() const
{
    // For example, limitMaxVolt 150 with limitVoltRangeLow 36 in range 1 gives 36. If
    // limitVoltRangeLow is 0, the low range still gives 150.
    if (m_gear.voltRange == 1 && m_limit.limitVoltRangeLow > 0)
        return qMin(m_limit.limitMaxVolt, m_limit.limitVoltRangeLow);
    return m_limit.limitMaxVolt;
}

float CCCVPage::ovpMax() const
{
    return (acModeFlag && m_limit.limitMaxAcOvp > 0) ? m_limit.limitMaxAcOvp : m_limit.limitMaxOvp;
}

float CCCVPage::ocpMax() const
{
    return (acModeFlag && m_limit.limitMaxAcOcp > 0) ? m_limit.limitMaxAcOcp : m_limit.limitMaxOcp;
}

float CCCVPage::minResForVoltage() const
{
    // The voltage's magnitude is divided by the largest current, the AC maximum first and
    // otherwise the DC one, then bounded to 0.05..7500. For example, 230 V at 20 A gives 11.5, and
    // 0 V gives 0.05. The !(curr > 0) tests also treat NaN as absent.
    float curr = m_limit.limitMaxAcCurr;
    if (!(curr > 0))
        curr = m_limit.limitMaxCurr;
    if (!(curr > 0))
        return m_limit.limitMinRes;
    const float r = std::fabs(m_show.volt) / curr;
    return qBound(0.05f, r, 7500.0f);
}

float CCCVPage::maxPowForVoltage() const
{
    float curr = m_limit.limitMaxAcCurr;
    if (!(curr > 0))
        curr = m_limit.limitMaxCurr;
    // The maximum current times the voltage's magnitude, capped at limitMaxPow. For example, 20 A
    // at 230 V gives 4600, which a 3000 limit cuts to 3000.
    return qMin(curr * std::fabs(m_show.volt), m_limit.limitMaxPow);
}

void CCCVPage::recvLimitParam(elcLimitParam limitParam)
{
    // Both dynamic current maxima take the plain current maximum. The range combos are then
    // rebuilt with the new names, the current values are clamped (which may send corrections), and
    // the AC/DC controls are re-evaluated.
    m_limit = limitParam;
    m_limit.limitMaxLowCurr = limitParam.limitMaxCurr;
    m_limit.limitMaxHighCurr = limitParam.limitMaxCurr;
    m_limitsReceived = true;
    fillVoltRangeCombo();
    fillCurrRangeCombo();
    clampToLimits();
    applyAcDcAvailability();
}

// The range names follow the model; the range chosen is kept and nothing is
// sent while the items are replaced.
void CCCVPage::fillVoltRangeCombo()
{
    // The blocker keeps clear() and addItem from firing on_comboBoxVoltGear_currentIndexChanged,
    // which would send range and voltage commands while the list is rebuilt.
    const QSignalBlocker block(ui->comboBoxVoltGear);
    ui->comboBoxVoltGear->clear();
    ui->comboBoxVoltGear->addItem(QStringLiteral("0-%1V").arg(int(m_limit.limitVoltRangeHigh)));
    ui->comboBoxVoltGear->addItem(QStringLiteral("0-%1V").arg(int(m_limit.limitVoltRangeLow)));
    ui->comboBoxVoltGear->setCurrentIndex(m_gear.voltRange);
}

void CCCVPage::fillCurrRangeCombo()
{
    const QSignalBlocker block(ui->comboBoxCurGear);
    ui->comboBoxCurGear->clear();
    ui->comboBoxCurGear->addItem(QStringLiteral("0-%1A").arg(int(m_limit.limitCurrRangeHigh)));
    ui->comboBoxCurGear->addItem(QStringLiteral("0-%1A").arg(int(m_limit.limitCurrRangeLow)));
    ui->comboBoxCurGear->setCurrentIndex(m_gear.currRange);
}

void CCCVPage::clampToLimits()
{
    // Only values above the new ceilings are lowered. Each lowered setting is also stored in its
    // field, and each lowered value is sent when the link is ready.
    if (ui->SpinSetCurr->value() > double(currentMax())) {
        ui->SpinSetCurr->setValue(double(currentMax()));
        m_cc.curr = float(ui->SpinSetCurr->value());
        if (ready())
            send(InstrumentCommands::setCurr(ui->SpinSetCurr->value()));
    }
    const float powMax = acModeFlag ? maxPowForVoltage() : m_limit.limitMaxPow;
    if (ui->SpinSetPow->value() > double(powMax)) {
        ui->SpinSetPow->setValue(double(powMax));
        m_cp.pow = float(ui->SpinSetPow->value());
        if (ready())
            send(InstrumentCommands::setPow(ui->SpinSetPow->value()));
    }
    if (ui->SpinSetRes->value() > double(m_limit.limitMaxRes)) {
        ui->SpinSetRes->setValue(double(m_limit.limitMaxRes));
        m_cr.res = float(ui->SpinSetRes->value());
        if (ready())
            send(InstrumentCommands::setRes(ui->SpinSetRes->value()));
    }
    if (ui->SpinLimitOCP->value() > double(ocpMax())) {
        ui->SpinLimitOCP->setValue(double(ocpMax()));
        if (ready())
            send(InstrumentCommands::setOcp(ui->SpinLimitOCP->value()));
    }
    if (ui->SpinLimitOPP->value() > double(m_limit.limitMaxOpp)) {
        ui->SpinLimitOPP->setValue(double(m_limit.limitMaxOpp));
        if (ready())
            send(InstrumentCommands::setOpp(ui->SpinLimitOPP->value()));
    }
}

// ---------------------------------------------------------------------------
// Editing slots

namespace {

// Upper bound first, then the lower bound; the bound replaces the value in the box.
double clampBox(QDoubleSpinBox *box, double lower, double upper)
{
    double v = box->value();
    // For example, 25 with bounds 0..20 becomes 20. If lower exceeds upper, the lower bound wins
    // because it is applied last.
    if (v > upper)
        v = upper;
    if (v < lower)
        v = lower;
    if (v != box->value())
        box->setValue(v);
    // The box's value is returned rather than v, so the result carries the box's own range limit
    // and rounding.
    return box->value();
}

// A lower bound of negative infinity turns off the lower check; the box's own minimum still
// applies.
const double kNoLower = -std::numeric_limits<double>::infinity();

} // namespace

void CCCVPage::finishEdit(QDoubleSpinBox *box, double lower, double upper, float &field,
                          InstrumentCommand (*command)(double))
{
    // The shared tail of the spin box slots. The field is updated even when offline, so a later
    // Load button sends the edited value.
    const double v = clampBox(box, lower, upper);
    field = float(v);
    if (ready())
        send(command(v));
}

void CCCVPage::finishChoice(int index, int &field, InstrumentCommand (*command)(int))
{
    // The combo counterpart of finishEdit: the index is stored unchanged and, when ready, sent
    // unchanged.
    field = index;
    if (ready())
        send(command(index));
}

void CCCVPage::on_SpinSetCurr_editingFinished()
{
    finishEdit(ui->SpinSetCurr, kNoLower, currentMax(), m_cc.curr, InstrumentCommands::setCurr);
}

void CCCVPage::on_SpinSetCCRiseSlope_editingFinished()
{
    finishEdit(ui->SpinSetCCRiseSlope, m_limit.limitMinSlope, m_limit.limitMaxSlope, m_cc.riseSlope, InstrumentCommands::setCurrSlewRise);
}

void CCCVPage::on_SpinSetCCFallSlope_editingFinished()
{
    finishEdit(ui->SpinSetCCFallSlope, m_limit.limitMinSlope, m_limit.limitMaxSlope, m_cc.fallSlope, InstrumentCommands::setCurrSlewFall);
}

void CCCVPage::on_doubleSpinSetVolt_editingFinished()
{
    finishEdit(ui->doubleSpinSetVolt, kNoLower, voltMax(), m_cv.volt, InstrumentCommands::setVolt);
}

void CCCVPage::on_SpinSetRes_editingFinished()
{
    // In AC mode the resistance floor comes from the voltage measured at the moment editing
    // finishes, so it can differ between two identical edits.
    const double lower = acModeFlag ? minResForVoltage() : m_limit.limitMinRes;
    finishEdit(ui->SpinSetRes, lower, m_limit.limitMaxRes, m_cr.res, InstrumentCommands::setRes);
}

void CCCVPage::on_SpinSetPow_editingFinished()
{
    // In AC mode the power ceiling follows the measured voltage too, through maxPowForVoltage.
    const double upper = acModeFlag ? maxPowForVoltage() : m_limit.limitMaxPow;
    finishEdit(ui->SpinSetPow, kNoLower, upper, m_cp.pow, InstrumentCommands::setPow);
}

void CCCVPage::on_SpinSetCCDT1Value_editingFinished()
{
    finishEdit(ui->SpinSetCCDT1Value, kNoLower, m_limit.limitMaxLowCurr, m_ccd.lowCurr, InstrumentCommands::setDynLow);
}

void CCCVPage::on_SpinSetCCDT1_editingFinished()
{
    finishEdit(ui->SpinSetCCDT1, m_limit.limitMinLowDwell, m_limit.limitMaxLowDwell, m_ccd.lowDwell, InstrumentCommands::setDynLowDwell);
}

void CCCVPage::on_SpinSetCCDT2Value_editingFinished()
{
    finishEdit(ui->SpinSetCCDT2Value, kNoLower, m_limit.limitMaxHighCurr, m_ccd.highCurr, InstrumentCommands::setDynHigh);
}

void CCCVPage::on_SpinSetCCDT2_editingFinished()
{
    finishEdit(ui->SpinSetCCDT2, m_limit.limitMinHighDwell, m_limit.limitMaxHighDwell, m_ccd.highDwell, InstrumentCommands::setDynHighDwell);
}

void CCCVPage::on_SpinSetCCDRiseSlope_editingFinished()
{
    finishEdit(ui->SpinSetCCDRiseSlope, m_limit.limitMinSlope, m_limit.limitMaxSlope, m_ccd.riseSlope, InstrumentCommands::setDynSlewRise);
}

void CCCVPage::on_SpinSetCCDDownSlope_editingFinished()
{
    finishEdit(ui->SpinSetCCDDownSlope, m_limit.limitMinSlope, m_limit.limitMaxSlope, m_ccd.fallSlope, InstrumentCommands::setDynSlewFall);
}

void CCCVPage::on_SpinLimitOVP_editingFinished()
{
    // ovpMax() switches to the AC limit in AC mode when the model gives one.
    send(InstrumentCommands::setOvp(clampBox(ui->SpinLimitOVP, kNoLower, ovpMax())));
}

void CCCVPage::on_SpinLimitOCP_editingFinished()
{
    send(InstrumentCommands::setOcp(clampBox(ui->SpinLimitOCP, kNoLower, ocpMax())));
}

void CCCVPage::on_SpinLimitOPP_editingFinished()
{
    const double v = clampBox(ui->SpinLimitOPP, kNoLower, m_limit.limitMaxOpp);
    if (ready())
        send(InstrumentCommands::setOpp(v));
}

void CCCVPage::on_SpinSetCurr_valueChanged(double)
{
}

void CCCVPage::on_doubleSpinSetVolt_valueChanged(double)
{
}

void CCCVPage::on_doubleSpinSetVolt_textChanged(const QString &text)
{
    qDebug() << text;
}

// ---------------------------------------------------------------------------
// Combo slots

void CCCVPage::on_comboBoxCVRiseSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cv.riseSlope, InstrumentCommands::setVoltSlewRise);
}

void CCCVPage::on_comboBoxCVDownSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cv.fallSlope, InstrumentCommands::setVoltSlewFall);
}

void CCCVPage::on_comboBoxCRRiseSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cr.riseSlope, InstrumentCommands::setResSlewRise);
}

void CCCVPage::on_comboBoxCRDownSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cr.fallSlope, InstrumentCommands::setResSlewFall);
}

void CCCVPage::on_comboBoxCPRiseSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cp.riseSlope, InstrumentCommands::setPowSlewRise);
}

void CCCVPage::on_comboBoxCPDownSlope_currentIndexChanged(int index)
{
    finishChoice(index, m_cp.fallSlope, InstrumentCommands::setPowSlewFall);
}

void CCCVPage::on_comboBoxCCDRun_currentIndexChanged(int index)
{
    finishChoice(index, m_ccd.mode, InstrumentCommands::setDynMode);
}

void CCCVPage::on_comboBoxCurGear_currentIndexChanged(int index)
{
    finishChoice(index, m_gear.currRange, InstrumentCommands::setCurrRange);
}

void CCCVPage::on_comboBoxVoltGear_currentIndexChanged(int index)
{
    // Choosing the low range (index 1) first lowers the CV voltage to that range's full scale and
    // sends it. For example, 60 V with a 36 V low range becomes 36.
    m_gear.voltRange = index;
    if (index == 1) {
        if (ui->doubleSpinSetVolt->value() > double(m_limit.limitVoltRangeLow))
            ui->doubleSpinSetVolt->setValue(double(m_limit.limitVoltRangeLow));
        m_cv.volt = float(ui->doubleSpinSetVolt->value());
        if (!ready())
            return;
        send(InstrumentCommands::setVolt(ui->doubleSpinSetVolt->value()));
    }
    if (ready())
        send(InstrumentCommands::setVoltRange(index));
}

void CCCVPage::setAcDcComboIndex(int index)
{
    // Surrounds changes made by the program so on_comboBoxAcDc_currentIndexChanged returns at once
    // instead of applying and sending them.
    m_acDcComboBlocked = true;
    ui->comboBoxAcDc->setCurrentIndex(index);
    m_acDcComboBlocked = false;
}

void CCCVPage::on_comboBoxAcDc_currentIndexChanged(int index)
{
    if (m_acDcComboBlocked || !acDcModelFlag)
        return;
    // During a sync the user's choice is undone by restoring the stored index.
    if (m_syncInProgress) {
        setAcDcComboIndex(m_acDcIndex);
        showMessage(tr("本地数据同步中"));
        return;
    }
    m_acDcIndex = index == 1 ? 1 : 0;
    applyAcDcMode(m_acDcIndex);
    if (ready())
        send(InstrumentCommands::setDcAcMode(m_acDcIndex));
}

// ---------------------------------------------------------------------------
// Input, short circuit, AC/DC, parallel operation

void CCCVPage::on_pushButtonOutSW_clicked()
{
    if (!ready()) {
        showMessage(tr("设备未连接"));
        return;
    }
    if (m_syncInProgress) {
        showMessage(tr("本地数据同步中"));
        return;
    }
    // Toggles from the page's own flag, not from a reading; applyOutputState does the sending.
    applyOutputState(m_outputOn ? 0 : 1);
}

void CCCVPage::applyOutputState(int on)
{
    // Switching on: the state and visuals change first, then the three input commands are sent.
    // After an optional blocking pause, the charts are reset and the run controls locked, and only
    // then is boot-up status 1 emitted.
    if (on) {
        m_outputOn = true;
        ui->label_Sw_State->setText(QStringLiteral("ON"));
        ui->label_Sw_State->setStyleSheet(QLatin1String(kSwOn));
        ui->pushButtonOutSW->setStyleSheet(QLatin1String(kImgOn));
        ui->commandReturnButton->setEnabled(false);
        setOutputState(true);
        if (m_outputPauseMs > 0)
            QThread::msleep(ulong(m_outputPauseMs));
        resetCharts();
        setRunControlsEnabled(false);
        m_runTimerOn = true;
        emit sendBootUpStatus(1);
    } else {
        m_outputOn = false;
        ui->label_Sw_State->setText(QStringLiteral("OFF"));
        ui->label_Sw_State->setStyleSheet(QLatin1String(kSwOff));
        ui->pushButtonOutSW->setStyleSheet(QLatin1String(kImgOff));
        ui->commandReturnButton->setEnabled(true);
        m_runTimerOn = false;
        ui->label_RunTimer->setText(formatHMS(0));
        if (m_lineState == LineState::Down) {
            // The link writes it once the line is back; until a reply shows
            // that, the instrument's input may still be on.
            m_inputOffOwed = true;
            m_readBackOwed = true;
        }
        setOutputState(false);
        if (m_outputPauseMs > 0)
            QThread::msleep(ulong(m_outputPauseMs));
        setRunControlsEnabled(true);
        // Reports 1 while an input-off is still owed, so receivers treat the input as possibly
        // still on.
        emit sendBootUpStatus(m_inputOffOwed ? 1 : 0);
    }
}

void CCCVPage::setRunControlsEnabled(bool enabled)
{
    // The Load button and the voltage range follow the run state: locked while the input is on.
    ui->commandLoadButton->setEnabled(enabled);
    ui->comboBoxVoltGear->setEnabled(enabled);
    // Unlocked, the AC/DC choice still depends on the model and the link.
    if (enabled)
        applyAcDcAvailability();
    else
        ui->comboBoxAcDc->setEnabled(false);
}

void CCCVPage::on_pushButtonShoutSw_clicked()
{
    if (m_syncInProgress) {
        showMessage(tr("本地数据同步中"));
        return;
    }
    // The state is toggled and shown locally first. When offline, the change is only shown and not
    // sent.
    m_show.shortState = m_show.shortState == 1 ? 0 : 1;
    setShortButton(m_show.shortState == 1);
    applyShortTabLock(m_show.shortState == 1);
    if (ready())
        send(InstrumentCommands::setShort(m_show.shortState));
}

void CCCVPage::setShortButton(bool on)
{
    const QString common = QStringLiteral(
        "QPushButton { color: rgb(255, 255, 255); font-weight: bold; border: 1px solid rgb(0, 0, 139);"
        " border-radius: 10px; background-color: %1; }"
        "QPushButton:pressed { background-color: rgb(255, 255, 255); color: rgb(0, 0, 0); }");
    ui->pushButtonShoutSw->setText(on ? tr("短路状态ON") : tr("短路状态OFF"));
    ui->pushButtonShoutSw->setStyleSheet(common.arg(on ? QStringLiteral("#FF0337") : QStringLiteral("#ADADAD")));
}

void CCCVPage::applyShortTabLock(bool on)
{
    QTabWidget *tabs = ui->tabWidgetMode;
    if (on) {
        // With a short on, only the tab of the current function stays enabled.
        const int keep = tabForFunction(m_show.func);
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabEnabled(i, i == keep);
        return;
    }
    // With the short off, tabs 0 to 3 are enabled and tab 4 follows the parallel flag. AC mode is
    // then re-applied, because it disables tabs again.
    for (int i = 0; i <= 3; ++i)
        tabs->setTabEnabled(i, true);
    tabs->setTabEnabled(4, !parallelFlag);
    if (acDcModelFlag && m_acDcIndex == 1)
        applyAcDcMode(1);
}

void CCCVPage::applyAcDcMode(int ac)
{
    // The value is stored as given, but only 1 counts as AC. In AC, tab 1 is disabled, and so is
    // tab 4 unless parallel already disabled it. The slews are disabled in AC or in parallel.
    m_acDcIndex = ac;
    emit sendAcDcMode(ac == 1);

    const bool isAc = ac == 1;
    ui->tabWidgetMode->setTabEnabled(1, !isAc);
    if (!parallelFlag)
        ui->tabWidgetMode->setTabEnabled(4, !isAc);
    const bool slopesOff = isAc || parallelFlag;
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->SpinSetCCRiseSlope, ui->SpinSetCCFallSlope, ui->comboBoxCVRiseSlope, ui->comboBoxCVDownSlope,
             ui->comboBoxCRRiseSlope, ui->comboBoxCRDownSlope, ui->comboBoxCPRiseSlope, ui->comboBoxCPDownSlope,
             ui->SpinSetCCDRiseSlope, ui->SpinSetCCDDownSlope})
        w->setEnabled(!slopesOff);

    if (isAc) {
        // AC cannot keep CV or CCD, so the function is forced to CC, and any short is cleared.
        // Both changes are sent when ready, and the short button is locked. In DC the short button
        // is enabled except in CCD.
        if (m_show.func == FuncCV || m_show.func == FuncCCD) {
            m_show.func = FuncCC;
            ui->label_mode_set->setText(tr("CC 模式"));
            setModeLabel(FuncCC);
            showModeView(FuncCC);
            if (ready())
                send(InstrumentCommands::setFunc(FuncCC));
        }
        if (m_show.shortState == 1) {
            m_show.shortState = 0;
            setShortButton(false);
            showShortIndicator(false);
            applyShortTabLock(false);
            if (ready())
                send(InstrumentCommands::setShort(0));
        }
        ui->pushButtonShoutSw->setEnabled(false);
    } else {
        ui->pushButtonShoutSw->setEnabled(m_show.func != FuncCCD);
    }
    // The ceilings may differ between AC and DC, so the values are clamped again.
    clampToLimits();
    updateAcDcBadge();
}

void CCCVPage::applyAcDcAvailability()
{
    const bool linkedReady = m_connectStatus && ready();
    // The label and combo are hidden only when a ready link reports a model without AC/DC. Offline
    // they stay visible but disabled.
    const bool visible = !(linkedReady && !acDcModelFlag);
    ui->labelAcDc->setVisible(visible);
    ui->comboBoxAcDc->setVisible(visible);
    if (linkedReady) {
        // While the input is on the run keeps the choice locked; limit,
        // parallel and link updates must not hand it back under load.
        ui->comboBoxAcDc->setEnabled(acDcModelFlag && !m_outputOn);
        // A model without AC/DC that is still marked AC is switched back to DC.
        if (!acDcModelFlag && m_acDcIndex != 0)
            applyAcDcMode(0);
    } else {
        ui->comboBoxAcDc->setEnabled(false);
    }
    updateAcDcBadge();
}

void CCCVPage::updateAcDcBadge()
{
    // The badge shows only on a connected, ready AC/DC model; its text and colour follow
    // m_acDcIndex.
    const bool show = m_connectStatus && ready() && acDcModelFlag;
    ui->labelAcDcBadge->setVisible(show);
    const bool isAc = m_acDcIndex == 1;
    ui->labelAcDcBadge->setText(isAc ? QStringLiteral("AC") : QStringLiteral("DC"));
    ui->labelAcDcBadge->setStyleSheet(QString::fromLatin1(kBadgeStyle)
                                          .arg(isAc ? QStringLiteral("rgb(233, 85, 102)")
                                                    : QStringLiteral("rgb(30, 144, 255)")));
}

void CCCVPage::applyParallelState()
{
    const std::initializer_list<QWidget *> slopes{
        ui->SpinSetCCRiseSlope, ui->SpinSetCCFallSlope, ui->comboBoxCVRiseSlope, ui->comboBoxCVDownSlope,
        ui->comboBoxCRRiseSlope, ui->comboBoxCRDownSlope, ui->comboBoxCPRiseSlope, ui->comboBoxCPDownSlope};
    // Parallel operation disables tab 4 and the CC, CV, CR and CP slews; the CCD slews are left to
    // applyAcDcMode. Leaving parallel re-enables them and then re-applies the short lock, which
    // can disable tabs again.
    if (parallelFlag) {
        ui->tabWidgetMode->setTabEnabled(4, false);
        ui->label_parallel->show();
        ui->labelParallelStatus->show();
        for (QWidget *w : slopes)
            w->setEnabled(false);
    } else {
        ui->tabWidgetMode->setTabEnabled(4, true);
        applyShortTabLock(m_show.shortState == 1);
        ui->label_parallel->hide();
        ui->labelParallelStatus->hide();
        for (QWidget *w : slopes)
            w->setEnabled(true);
    }
    if (acDcModelFlag && m_acDcIndex == 1)
        applyAcDcMode(1);
    // A change of the parallel flag starts a full read-back, unless one is already running.
    if (parallelFlag != m_lastParallelFlag) {
        m_lastParallelFlag = parallelFlag;
        if (!m_syncInProgress)
            readBackSettings();
    }
}
