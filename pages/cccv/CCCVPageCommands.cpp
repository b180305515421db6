// The static page's commands (the setting groups and the read-back) and its
// reply parsers.
#include "CCCVPage.h"
#include "ui_CCCVPage.h"

#include "MeasureReply.h"
#include "ModelFlags.h"
#include "MyEventFilter.h"
#include "PageTools.h"
#include "ReplyRules.h"

#include <QDebug>

namespace {

// Maps a slew word from a reply to its combo index: FAST gives 0, NORM 1 and SLOW 2. Any other
// word, an empty reply included, gives -1, so the caller can tell it apart and keep the field it
// already has.
int slewIndex(const QString &word)
{
    if (word == QLatin1String("FAST"))
        return 0;
    if (word == QLatin1String("NORM"))
        return 1;
    if (word == QLatin1String("SLOW"))
        return 2;
    return -1;
}

// Maps a range reply to a range combo index: "1" gives index 0 and "0" gives index 1. This matches
// fillVoltRangeCombo and fillCurrRangeCombo, which list the high range first. Any other word gives
// -1.
int rangeIndex(const QString &word)
{
    if (word == QLatin1String("1"))
        return 0;
    if (word == QLatin1String("0"))
        return 1;
    return -1;
}

// Word reply into a combo: a known word sets the field, an unknown one leaves
// it; the combo always ends on the field's value.
void applyWord(int wordIndex, int &field, QComboBox *box)
{
    if (wordIndex >= 0)
        field = wordIndex;
    // If this moves the combo to a new index, its auto-connected currentIndexChanged slot also
    // runs, and that slot sends the matching set command when the link is ready.
    box->setCurrentIndex(field);
}

} // namespace

// ---------------------------------------------------------------------------
// Sending

void CCCVPage::sendCommand(const QString &key, int isRequest, int needReply, int status, const QString &data,
                           int pageId)
{
    // Packs the fields with pageCommandPack and hands the packet out through the CVsendSriealFun
    // signal; the page does no serial I/O of its own.
    emit CVsendSriealFun(pageCommandPack(key, isRequest, needReply, status, data, pageId));
}

// Every outgoing command passes through here. Commands built as invalid are dropped without
// notice. Queries go out with needReply 1 and setting writes with 0, both as requests with status
// 0.
void CCCVPage::send(const InstrumentCommand &c, int pageId)
{
    if (!c.valid)
        return;
    // A value set now makes a read-back's reply still on its way stale.
    if (!c.query)
        m_readBack.changed(c.key);
    sendCommand(c.key, 1, c.query ? 1 : 0, 0, c.text, pageId);
}

// ---------------------------------------------------------------------------
// Command groups

void CCCVPage::readBackSettings()
{
    using namespace InstrumentCommands;
    // Without a ready link no query goes out. Only the voltage and current maxima are set, to 80
    // and 20, and currentMax and voltMax use them until recvLimitParam replaces m_limit.
    if (!ready()) {
        m_limit.limitMaxVolt = 80;
        m_limit.limitMaxCurr = 20;
        return;
    }
    // m_syncInProgress blocks the input, short and AC/DC switches until the current-range reply
    // clears it in parseSettingReply. m_modeReplyPending lets the next function or short reply
    // take over the tab and buttons. The owed flag is cleared because this pass pays it.
    m_syncInProgress = true;
    m_modeCommandSent = true;
    m_modeReplyPending = true;
    m_readBackOwed = false;
    // The order matters: the removals below depend on the two measure commands being at indices 3
    // and 4. The current-range query's reply is also the one that ends the synchronisation.
    QList<InstrumentCommand> queries{
        queryFunc(), queryCurr(), queryVolt(), measureCurr(), measureVolt(), queryOvp(), queryOcp(), queryOpp(),
        queryInput(), queryVoltSlewRise(), queryVoltSlewFall(), queryCurrSlewRise(), queryCurrSlewFall(),
        queryRes(), queryResSlewRise(), queryResSlewFall(), queryPow(), queryPowSlewRise(), queryPowSlewFall(),
        queryDynMode(), queryDynLow(), queryDynHigh(), queryDynLowDwell(), queryDynHighDwell(),
        queryDynSlewRise(), queryDynSlewFall(), queryVoltRange(), queryCurrRange()};
    if (acDcModelFlag)
        queries << queryDcAcMode();
    // The readings are polled anyway; every setting is owed until it comes.
    QList<InstrumentCommand> settings = queries;
    // Index 4 is removed before index 3 so the first removal does not shift the second. From
    // [func, curr, volt, measureCurr, measureVolt, ovp, ...] this drops exactly the two
    // measurements.
    settings.removeAt(4);
    settings.removeAt(3);
    m_readBack.start(settings);
    // Every query goes out, the readings included. For queries, send() skips changed(), so
    // starting the tracker first marks nothing stale.
    for (const InstrumentCommand &c : queries)
        send(c);
}

void CCCVPage::readBackIfOwed()
{
    // Runs only when a write failed earlier and the page is connected, ready, in step and not
    // already synchronising. Otherwise the flag stays set for a later call.
    if (m_readBackOwed && m_connectStatus && ready() && m_lineState == LineState::InStep && !m_syncInProgress)
        readBackSettings();
}

void CCCVPage::askAgain()
{
    // Resends the queries the tracker reports as due. This is skipped during a full read-back,
    // which sends its own queries.
    if (m_lineState != LineState::InStep || m_syncInProgress)
        return;
    for (const InstrumentCommand &c : m_readBack.dueAsks())
        send(c);
}

void CCCVPage::setOutputState(bool on)
{
    const InstrumentCommand c = InstrumentCommands::setInput(on);
    // An input state asked before this switch is no longer the instrument's.
    m_readBack.changed(InstrumentCommands::queryInput().key);
    for (int i = 0; i < 3; ++i)
        send(c);
}

void CCCVPage::sendCcGroup()
{
    // Each group sends its setting and then both slews. The values come from the page's stored
    // fields, not the boxes, so the editing slots and reply parsers must keep those fields in step
    // with what is shown.
    send(InstrumentCommands::setCurr(m_cc.curr));
    send(InstrumentCommands::setCurrSlewRise(m_cc.riseSlope));
    send(InstrumentCommands::setCurrSlewFall(m_cc.fallSlope));
}

void CCCVPage::sendCvGroup()
{
    send(InstrumentCommands::setVolt(m_cv.volt));
    send(InstrumentCommands::setVoltSlewRise(m_cv.riseSlope));
    send(InstrumentCommands::setVoltSlewFall(m_cv.fallSlope));
}

void CCCVPage::sendCrGroup()
{
    send(InstrumentCommands::setRes(m_cr.res));
    send(InstrumentCommands::setResSlewRise(m_cr.riseSlope));
    send(InstrumentCommands::setResSlewFall(m_cr.fallSlope));
}

void CCCVPage::sendCpGroup()
{
    send(InstrumentCommands::setPow(m_cp.pow));
    send(InstrumentCommands::setPowSlewRise(m_cp.riseSlope));
    send(InstrumentCommands::setPowSlewFall(m_cp.fallSlope));
}

void CCCVPage::sendCcdGroup()
{
    send(InstrumentCommands::setDynMode(m_ccd.mode));
    send(InstrumentCommands::setDynLow(m_ccd.lowCurr));
    send(InstrumentCommands::setDynHigh(m_ccd.highCurr));
    send(InstrumentCommands::setDynLowDwell(m_ccd.lowDwell));
    send(InstrumentCommands::setDynHighDwell(m_ccd.highDwell));
    send(InstrumentCommands::setDynSlewRise(m_ccd.riseSlope));
    send(InstrumentCommands::setDynSlewFall(m_ccd.fallSlope));
}

void CCCVPage::sendProtectionGroup()
{
    // Unlike the other groups, the protection limits are read straight from the spin boxes,
    // because no page field holds them.
    send(InstrumentCommands::setOvp(ui->SpinLimitOVP->value()));
    send(InstrumentCommands::setOcp(ui->SpinLimitOCP->value()));
    send(InstrumentCommands::setOpp(ui->SpinLimitOPP->value()));
}

// Generates one Load button slot per group. Each one refuses with a message when the link is not
// ready; otherwise it sends the group's stored values as they are.
#define CCCV_LOAD_SLOT(slot, group)       \
    void CCCVPage::slot()                 \
    {                                     \
        if (!ready()) {                   \
            showMessage(tr("设备未连接")); \
            return;                       \
        }                                 \
        group();                          \
    }

CCCV_LOAD_SLOT(on_commandLoadToDev_clicked, sendCcGroup)
CCCV_LOAD_SLOT(on_commandCVLoadToDev_clicked, sendCvGroup)
CCCV_LOAD_SLOT(on_commandCRLoadToDev_clicked, sendCrGroup)
CCCV_LOAD_SLOT(on_commandCPLoadToDev_clicked, sendCpGroup)
CCCV_LOAD_SLOT(on_commandDYLoadToDev_clicked, sendCcdGroup)
CCCV_LOAD_SLOT(on_commandSetLoadToDev_clicked, sendProtectionGroup)

#undef CCCV_LOAD_SLOT

// ---------------------------------------------------------------------------
// Replies

void CCCVPage::CVrecvSerialFun(DataPack str)
{
    // Every serial reply for this page enters here and is handled in routeReply.
    routeReply(str);
}

void CCCVPage::routeReply(const DataPack &p)
{
    // Keys without a routing suffix are logged and dropped. Writes that never reached the
    // instrument go to noteNotWritten. The rest are judged by the tracker; 'M' keys then go to the
    // measure parser and 'L' keys to the setting parser.
    const QChar suffix = routingSuffix(p.key);
    if (suffix.isNull()) {
        qDebug() << kNoSuffixDebugLine;
        return;
    }
    // A setting that did not reach the instrument answers no read-back.
    if (p.status == DataPack::NotWritten) {
        noteNotWritten(p);
        return;
    }
    if (p.status == DataPack::Received && m_inputOffOwed && p.key == InstrumentCommands::queryInput().key) {
        // The link writes a held input-off before anything else, so a reply
        // to a later query shows that it went out.
        m_inputOffOwed = false;
        if (!m_outputOn)
            emit sendBootUpStatus(0);
    }
    // These two members carry the judgement only into the parsers called below. The verdict is
    // reset to NotTracked afterwards, so no later code sees this reply's verdict.
    m_replyUsable = replyUsable(p);
    m_replyVerdict = m_readBack.take(p.key, m_replyUsable);
    if (suffix == QLatin1Char('M'))
        parseMeasureReply(p);
    else if (suffix == QLatin1Char('L'))
        parseSettingReply(p);
    m_replyVerdict = CCCVReadBack::NotTracked;
}

void CCCVPage::noteNotWritten(const DataPack &p)
{
    // A link let go writes nothing more; its next link starts afresh.
    if (!m_connectStatus)
        return;
    // The instrument may not hold what the page shows: read it back once the
    // line is in step again.
    m_readBackOwed = true;
    if (p.key == InstrumentCommands::setInput(false).key) {
        // The link keeps it and writes it first when the line is back; until
        // then the input may be on, and the protection poll goes on.
        m_inputOffOwed = true;
        if (!m_outputOn)
            emit sendBootUpStatus(1);
    } else if (p.key == InstrumentCommands::setInput(true).key && m_outputOn) {
        // An input-on is not written later: the instrument's input stays off.
        applyOutputState(0);
    }
}

// A reply that is not Received is never usable. CV, CR and CP slews need a slew word. The ranges
// need "1" or "0". The CCD mode needs continuous or pulse, and AC/DC any non-empty word. Input and
// short need ON or OFF, and the function one of five names. Every other key, the CC and CCD slews
// included, must parse as a number through replyNumber.
bool CCCVPage::replyUsable(const DataPack &p)
{
    if (p.status != DataPack::Received)
        return false;
    const QString word = p.data.trimmed();
    const QString &k = p.key;
    if (k.endsWith(QLatin1String("SLEW:RISE:L")) || k.endsWith(QLatin1String("SLEW:FALL:L"))) {
        if (k.startsWith(QLatin1String("CV:")) || k.startsWith(QLatin1String("CR:")) || k.startsWith(QLatin1String("CP:")))
            return slewIndex(word) >= 0;
    }
    if (k == QLatin1String("LOAD:VOLT:RANG:L") || k == QLatin1String("LOAD:CURR:RANG:L"))
        return rangeIndex(word) >= 0;
    if (k == QLatin1String("CCD:MODE:L"))
        return word == QLatin1String("continuous") || word == QLatin1String("pulse");
    if (k == QLatin1String("DCAC:MODE:L"))
        return !word.isEmpty();
    if (k == QLatin1String("SYS:OUT:M") || k == QLatin1String("SYS:SHOUT:M"))
        return word == QLatin1String("ON") || word == QLatin1String("OFF");
    if (k == QLatin1String("SYS:FUNC:M"))
        return word == QLatin1String("resistance") || word == QLatin1String("current") || word == QLatin1String("voltage")
            || word == QLatin1String("power") || word == QLatin1String("dynamic");
    double number = 0;
    return replyNumber(p.data, &number);
}

void CCCVPage::fillBox(QDoubleSpinBox *box, double value)
{
    // While the user is editing a box outside a sync, only the original-value property changes, so
    // the edit in progress is not overwritten. During a sync the box is always overwritten.
    if (!m_syncInProgress && box->hasFocus()) {
        box->setProperty(MyEventFilter::kOriginalValue, value);
        return;
    }
    box->setValue(value);
    // The property is read back from the box after setValue, so it holds the value after the box's
    // own range limit and rounding.
    box->setProperty(MyEventFilter::kOriginalValue, box->value());
}

void CCCVPage::parseSettingReply(const DataPack &p)
{
    const QString &k = p.key;
    // A reply asked before the page set this value tells the old one.
    const bool ok = p.status == DataPack::Received && m_replyVerdict != CCCVReadBack::Stale;
    const QString word = p.data.trimmed();
    double number = 0;
    const bool isNumber = replyNumber(p.data, &number);

    // A reply that is no finite number keeps the setting shown.
    auto setNumber = [&](const char *key, float &field, QDoubleSpinBox *box) {
        if (ok && isNumber && k == QLatin1String(key)) {
            // The field and the box change together. For example, "2.5" for CC:CURR:L sets
            // m_cc.curr to 2.5 and shows 2.5 in SpinSetCurr, so a later Load resends what is
            // shown.
            field = float(number);
            fillBox(box, number);
        }
    };
    auto setWord = [&](const char *key, int wordIndex, int &field, QComboBox *box) {
        if (ok && k == QLatin1String(key))
            applyWord(wordIndex, field, box);
    };

    setNumber("CC:CURR:L", m_cc.curr, ui->SpinSetCurr);
    setNumber("CC:SLEW:RISE:L", m_cc.riseSlope, ui->SpinSetCCRiseSlope);
    setNumber("CC:SLEW:FALL:L", m_cc.fallSlope, ui->SpinSetCCFallSlope);
    setNumber("CV:VOLT:L", m_cv.volt, ui->doubleSpinSetVolt);
    setWord("CV:SLEW:RISE:L", slewIndex(word), m_cv.riseSlope, ui->comboBoxCVRiseSlope);
    setWord("CV:SLEW:FALL:L", slewIndex(word), m_cv.fallSlope, ui->comboBoxCVDownSlope);
    setNumber("CR:RES:L", m_cr.res, ui->SpinSetRes);
    setWord("CR:SLEW:RISE:L", slewIndex(word), m_cr.riseSlope, ui->comboBoxCRRiseSlope);
    setWord("CR:SLEW:FALL:L", slewIndex(word), m_cr.fallSlope, ui->comboBoxCRDownSlope);
    setNumber("CP:POW:L", m_cp.pow, ui->SpinSetPow);
    setWord("CP:SLEW:RISE:L", slewIndex(word), m_cp.riseSlope, ui->comboBoxCPRiseSlope);
    setWord("CP:SLEW:FALL:L", slewIndex(word), m_cp.fallSlope, ui->comboBoxCPDownSlope);
    if (ok && k == QLatin1String("CCD:MODE:L")) {
        // This is the setWord pattern written out, because the CCD mode words are not slew words.
        // continuous gives 0, pulse gives 1, and anything else gives -1, which keeps the current
        // mode.
        const int mode = word == QLatin1String("continuous") ? 0 : word == QLatin1String("pulse") ? 1 : -1;
        applyWord(mode, m_ccd.mode, ui->comboBoxCCDRun);
    }
    setNumber("CCD:LOW:DWEL:L", m_ccd.lowCurr, ui->SpinSetCCDT1Value);
    setNumber("CCD:LOW:L", m_ccd.lowDwell, ui->SpinSetCCDT1);
    setNumber("CCD:HIGH:DWEL:L", m_ccd.highCurr, ui->SpinSetCCDT2Value);
    setNumber("CCD:HIGH:L", m_ccd.highDwell, ui->SpinSetCCDT2);
    setNumber("CCD:SLEW:RISE:L", m_ccd.riseSlope, ui->SpinSetCCDRiseSlope);
    setNumber("CCD:SLEW:FALL:L", m_ccd.fallSlope, ui->SpinSetCCDDownSlope);
    setWord("LOAD:VOLT:RANG:L", rangeIndex(word), m_gear.voltRange, ui->comboBoxVoltGear);
    if (k == QLatin1String("LOAD:CURR:RANG:L")) {
        if (ok)
            applyWord(rangeIndex(word), m_gear.currRange, ui->comboBoxCurGear);
        // The last read-back reply, answered or not, ends the synchronisation.
        storeOriginalValues();
        m_syncInProgress = false;
    }
    if (ok && k == QLatin1String("DCAC:MODE:L")) {
        // When the model has AC/DC this reply follows the current-range one, so it is applied
        // after m_syncInProgress has cleared. "ac" or "AC" gives 1; any other word gives DC (0).
        m_acDcIndex = word.toUpper() == QLatin1String("AC") ? 1 : 0;
        setAcDcComboIndex(m_acDcIndex);
        applyAcDcMode(m_acDcIndex);
    }
}

void CCCVPage::showShortIndicator(bool on)
{
    // Both labels are hidden when off. The text and green colour are set only when they are shown.
    ui->label_Shout->setVisible(on);
    ui->label_Shout_Status->setVisible(on);
    if (on) {
        ui->label_Shout_Status->setText(tr("ON"));
        ui->label_Shout_Status->setStyleSheet(QStringLiteral("\ncolor: rgb(0, 255, 0);"));
    }
}

void CCCVPage::applyMeasureAll(const QString &text)
{
    MeasureAll m;
    // The voltage maximum plus 10 and currentMax() are passed as the limits for the combined
    // reading. For example, limitMaxVolt 80 passes 90. If the reading is rejected, the previous
    // values stay.
    if (!readMeasureAll(text, double(m_limit.limitMaxVolt) + 10, double(currentMax()), &m))
        return;
    m_show.volt = float(m.volt);
    m_show.curr = float(m.curr);
    m_show.pow = float(m.pow);
    // While the input is on, the power label is not written here.
    if (!m_outputOn)
        ui->labelPower->setText(QString::number(double(m_show.pow), 'f', 3) + QLatin1Char('W'));
}

void CCCVPage::parseMeasureReply(const DataPack &p)
{
    const QString &k = p.key;
    // Replies that are not received, or are stale, are ignored entirely, including the ON/OFF and
    // function words.
    if (p.status != DataPack::Received || m_replyVerdict == CCCVReadBack::Stale)
        return;
    const QString word = p.data.trimmed();
    // Readings and limits that are no finite number keep what is shown.
    double number = 0;
    const bool isNumber = replyNumber(p.data, &number);

    if (k == QLatin1String("SYS:VOLT:M")) {
        if (isNumber)
            m_show.volt = float(number);
    } else if (k == QLatin1String("SYS:CURR:M")) {
        if (isNumber)
            m_show.curr = float(number);
    } else if (k == QLatin1String("SYS:POW:M")) {
        if (isNumber) {
            m_show.pow = float(number);
            if (!m_outputOn)
                ui->labelPower->setText(QString::number(double(m_show.pow), 'f', 3) + QLatin1Char('W'));
        }
    } else if (k == QLatin1String("SYS:ALL:M")) {
        applyMeasureAll(p.data);
    } else if (k == QLatin1String("SYS:FUNC:M")) {
        // An unknown function word falls back to CC.
        int f = FuncCC;
        if (word == QLatin1String("resistance"))
            f = FuncCR;
        else if (word == QLatin1String("current"))
            f = FuncCC;
        else if (word == QLatin1String("voltage"))
            f = FuncCV;
        else if (word == QLatin1String("power"))
            f = FuncCP;
        else if (word == QLatin1String("dynamic"))
            f = FuncCCD;
        // The read-back's answer takes the tab over too, even when a short
        // circuit reply took the pending flag first.
        const bool readBack = m_replyVerdict == CCCVReadBack::Answer && m_replyUsable;
        // readBackSettings sets the pending flag. The first function or short reply after it
        // clears the flag and also switches the view. Later function replies only update the
        // label.
        if (m_modeReplyPending || readBack) {
            m_modeReplyPending = false;
            m_show.func = f;
            setModeLabel(f);
            showModeView(f);
        } else {
            setModeLabel(f);
        }
    } else if (k == QLatin1String("SYS:SHOUT:M")) {
        // Words other than ON and OFF leave the state unchanged, but the indicator is still
        // redrawn from it. Only the reply that clears the pending flag also updates the button and
        // the tab lock.
        if (word == QLatin1String("ON"))
            m_show.shortState = 1;
        else if (word == QLatin1String("OFF"))
            m_show.shortState = 0;
        if (m_modeReplyPending) {
            m_modeReplyPending = false;
            showShortIndicator(m_show.shortState == 1);
            setShortButton(m_show.shortState == 1);
            applyShortTabLock(m_show.shortState == 1);
        } else {
            showShortIndicator(m_show.shortState == 1);
        }
    } else if (k == QLatin1String("SYS:OVP:M")) {
        if (isNumber)
            fillBox(ui->SpinLimitOVP, number);
    } else if (k == QLatin1String("SYS:OCP:M")) {
        if (isNumber)
            fillBox(ui->SpinLimitOCP, number);
    } else if (k == QLatin1String("SYS:OPP:M")) {
        if (isNumber)
            fillBox(ui->SpinLimitOPP, number);
    } else if (k == QLatin1String("SYS:OUT:M")) {
        // applyOutputState also sends the input command three more times and emits
        // sendBootUpStatus, so each ON or OFF reply re-applies the switch in full.
        if (word == QLatin1String("ON")) {
            applyOutputState(1);
            qDebug() << "=========SYS:OUT:CCCVSW(1);===========";
        } else if (word == QLatin1String("OFF")) {
            applyOutputState(0);
            qDebug() << "=========SYS:OUT:CCCVSW(0);===========";
        }
    }
}
