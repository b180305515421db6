// The list page: construction, link status, limits, protection controls,
// replies and the page's own instrument commands. The step table, list files,
// loading, running and the record log live in the other ListPage*.cpp files.

#include "ListPage.h"
#include "ui_ListPage.h"

#include "ChartAxisRange.h"
#include "CommandText.h"
#include "Dialogs.h"
#include "MeasureReply.h"
#include "ModelFlags.h"
#include "PageTools.h"
#include "RecordLog.h"
#include "ReplyRules.h"

#include <QCommandLinkButton>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace {

const char *const kGreen = "color: rgb(65, 174, 60);";
const char *const kRed = "color: rgb(255, 0, 0);";

// %1 takes the badge's background colour, chosen in updateAcDcBadge for AC or DC.
const char *const kBadgeStyle =
    "QLabel#labelAcDcBadge {  color: rgb(255, 255, 255);  background-color: %1;"
    "  border: 1px solid rgb(255, 255, 255);  border-radius: 6px;  padding: 1px 4px;}";

// Stylesheet for the page's command link buttons; px sets the font size, 14 for three of them and
// 12 for commandLoadToFileLIst.
QString commandButtonStyle(int px)
{
    return QStringLiteral("QCommandLinkButton {"
                          "  font-family: \"Microsoft YaHei\";"
                          "  font-weight: bold;"
                          "  font-size: %1px;"
                          "  color: darkblue;"
                          "  background-color: white;"
                          "  border: 2px solid #cccccc;"
                          "  border-radius: 5px;"
                          "  text-align: center;"
                          "}"
                          "QCommandLinkButton:hover { background-color: #cccccc; }"
                          "QCommandLinkButton:pressed { background-color: #2f90b9; }")
        .arg(px);
}

// Wraps CommandText::make so each LIST command below reads as reply key plus text.
InstrumentCommand listCommand(const char *key, const QString &text)
{
    return CommandText::make(key, text);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

ListPage::ListPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ListPage)
{
    ui->setupUi(this);
    // Registering these types by name lets them travel through queued signal connections.
    qRegisterMetaType<FileSaveParamsList>("FileSaveParamsList");
    qRegisterMetaType<elcLimitParam>("elcLimitParam");
    qRegisterMetaType<DataPack>("DataPack");
    qDebug() << "==============LIST start==================";

    // Until the window sends the model's limits.
    float *words = &m_limits.limitMaxCurr;
    // The loop treats m_limits as sizeof(elcLimitParam) / sizeof(float) floats starting at
    // limitMaxCurr, so the struct must hold floats only, with limitMaxCurr first.
    for (size_t i = 0; i < sizeof(elcLimitParam) / sizeof(float); ++i)
        words[i] = 0;
    // Defaults until recvLimitParam replaces the whole struct; the AC limits stay 0, so the
    // current*Max functions fall back to these DC values.
    m_limits.limitMaxCurr = 40;
    m_limits.limitMaxSlope = 2000;
    m_limits.limitMinSlope = 0.02f;
    m_limits.limitMaxOvp = 155;
    m_limits.limitMaxOcp = 44;
    m_limits.limitMaxOpp = 420;
    // The AUTO table stays the step table; on_comMode_currentIndexChanged sets it back to
    // tableAUTO for every mode.
    m_stepTable = ui->tableAUTO;

    // Blocks the calling thread for ms milliseconds, held as a callable.
    m_sleep = [](int ms) { QThread::msleep(ulong(ms)); };

    initStepTable();
    // Eight starting rows named 0 to 7, each with 2000 and 1, counted by updateStepCounts.
    for (int k = 0; k < 8; ++k)
        addStepRow(m_stepTable, QString::number(k), QStringLiteral("2000"), QStringLiteral("1"));
    updateStepCounts();

    initLineChart();
    initBarChart();
    initFileTable();

    // Ticks every 100 ms into timerTimeOut; the destructor stops it before m_log and ui are
    // deleted.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ListPage::timerTimeOut);
    m_timer->start(100);

    // The _Man and _TRI add and delete buttons share the slots of pushButtonAdd and
    // pushButtonDeleteRow.
    connect(ui->pushButtonAdd_Man, &QPushButton::clicked, this, &ListPage::on_pushButtonAdd_clicked);
    connect(ui->pushButtonAdd_TRI, &QPushButton::clicked, this, &ListPage::on_pushButtonAdd_clicked);
    connect(ui->pushButtonDeleteRow_Man, &QPushButton::clicked, this, &ListPage::on_pushButtonDeleteRow_clicked);
    connect(ui->pushButtonDeleteRow_TRI, &QPushButton::clicked, this, &ListPage::on_pushButtonDeleteRow_clicked);

    styleCommandButtons();
    ui->commandLoadToDev->hide();
    ui->label_parallel->hide();
    ui->labelParallelStatus->hide();
    ui->labelAcDcBadge->hide();
    ui->tableMANUAL->hide();

    initLogSettings();
}

ListPage::~ListPage()
{
    if (m_timer->isActive())
        m_timer->stop();
    // m_log is owned by the page and deleted by hand; ui goes last.
    delete m_log;
    m_log = nullptr;
    delete ui;
}

void ListPage::styleCommandButtons()
{
    ui->commandLoadToDev->setStyleSheet(commandButtonStyle(14));
    ui->commandLoadToFileLIst_2->setStyleSheet(commandButtonStyle(14));
    ui->commandLoadToList->setStyleSheet(commandButtonStyle(14));
    ui->commandLoadToFileLIst->setStyleSheet(commandButtonStyle(12));
}

// Packs the fields with pageCommandPack and emits them on LISTsendSriealFun for the window to
// send.
void ListPage::sendCommand(const QString &key, int isRequest, int needReply, int status, const QString &data,
                           int pageId)
{
    emit LISTsendSriealFun(pageCommandPack(key, isRequest, needReply, status, data, pageId));
}

void ListPage::send(const InstrumentCommand &c)
{
    // An invalid command is dropped without a message; a query asks for a reply (needReply 1), a
    // setting does not, and both go under the list page's id.
    if (!c.valid)
        return;
    sendCommand(c.key, 1, c.query ? 1 : 0, 0, c.text, DataPack::ListPageId);
}

void ListPage::showMessage(const QString &text)
{
    Dialogs::information(this, QString(), text);
}

void ListPage::openMessage(const QString &text, QMessageBox::StandardButtons buttons, int ms)
{
    Dialogs::Message m;
    m.icon = Dialogs::Icon::Information;
    m.parent = this;
    m.text = text;
    m.buttons = buttons;
    // Opens the box without waiting on it; with ms > 0 it closes after ms milliseconds, and using
    // box as the timer's context drops that close if the box is gone first.
    const QPointer<QMessageBox> box = Dialogs::open(m);
    // A box that closes itself goes by its own reference, whatever other box
    // may be open above it by then.
    if (box && ms > 0)
        QTimer::singleShot(ms, box, [box]() { box->done(0); });
}

// ---------------------------------------------------------------------------
// Commands

void ListPage::setInputState(bool on)
{
    const InstrumentCommand c = InstrumentCommands::setInput(on);
    for (int k = 0; k < 3; ++k)
        send(c);
}

void ListPage::sendFunction(int func)
{
    send(InstrumentCommands::setFunc(func));
}

void ListPage::sendOutputMode(int battery)
{
    // Only 0 or 1 is accepted; the command goes under the battery page's id and asks no reply,
    // whatever c.query says.
    if (battery != 0 && battery != 1)
        return;
    const InstrumentCommand c = InstrumentCommands::setOutMode(battery);
    if (c.valid)
        sendCommand(c.key, 1, 0, 0, c.text, DataPack::BatteryPage);
}

void ListPage::sendCurrent(double amps)
{
    send(InstrumentCommands::setCurr(amps));
}

void ListPage::sendRiseSlope(double ampsPerMs)
{
    send(InstrumentCommands::setCurrSlewRise(ampsPerMs));
}

void ListPage::sendOvp(double v)
{
    send(InstrumentCommands::setOvp(v));
}

void ListPage::sendOcp(double a)
{
    send(InstrumentCommands::setOcp(a));
}

void ListPage::sendOpp(double w)
{
    send(InstrumentCommands::setOpp(w));
}

void ListPage::queryProtections()
{
    // Nothing is asked unless ready(); the protection spin boxes are filled later from the
    // SYS:OVP:M, SYS:OCP:M and SYS:OPP:M replies in parseMeasureReply.
    if (!ready())
        return;
    send(InstrumentCommands::queryOvp());
    send(InstrumentCommands::queryOcp());
    send(InstrumentCommands::queryOpp());
}

void ListPage::queryAllValues()
{
    if (!ready())
        return;
    send(InstrumentCommands::measureAll());
}

void ListPage::sendListMode(int mode)
{
    // Any mode other than AutoMode and ManualMode is sent as extern.
    const char *word = mode == AutoMode ? "auto" : mode == ManualMode ? "manual" : "extern";
    send(listCommand("LIST:MODE", QStringLiteral("LIST:MODE %1\n").arg(QLatin1String(word))));
}

void ListPage::sendListStep(int steps)
{
    // Counts over kMaxSteps become kMaxSteps and negative counts become 1, so -3 goes out as 1; 0
    // passes unchanged.
    if (steps > kMaxSteps)
        steps = kMaxSteps;
    if (steps < 0)
        steps = 1;
    send(listCommand("LIST:STEP", QStringLiteral("LIST:STEP %1\n").arg(steps)));
}

void ListPage::sendListCycle(int cycles)
{
    // Negative cycle counts become 1; 0 and above pass unchanged.
    if (cycles < 0)
        cycles = 1;
    send(listCommand("LIST:CYCle", QStringLiteral("LIST:CYCle %1\n").arg(cycles)));
}

void ListPage::sendListTrigger()
{
    send(listCommand("LIST:TRIG", QStringLiteral("LIST:TRIG\n")));
}

void ListPage::sendListLoad()
{
    send(listCommand("LIST:LOAD", QStringLiteral("LIST:LOAD\n")));
}

void ListPage::sendStepVoltage(double value, int index)
{
    // A NaN or infinite value becomes 0, then the value is held to 0..85, so 90 goes out as 85;
    // LIST:INDex is sent first to pick the step the value is for.
    value = qBound(0.0, std::isfinite(value) ? value : 0.0, 85.0);
    send(listCommand("LIST:INDex", QStringLiteral("LIST:INDex %1\n").arg(index)));
    send(listCommand("LIST:VOLTage", QStringLiteral("LIST:VOLTage %1\n").arg(settingValueText(value))));
}

void ListPage::sendStepCurrent(double value, int index)
{
    // Same as the voltage, held to 0..31 instead.
    value = qBound(0.0, std::isfinite(value) ? value : 0.0, 31.0);
    send(listCommand("LIST:INDex", QStringLiteral("LIST:INDex %1\n").arg(index)));
    send(listCommand("LIST:CURRent", QStringLiteral("LIST:CURRent %1\n").arg(settingValueText(value))));
}

void ListPage::sendStepTime(double value, int index)
{
    // !(value >= 0) is true for NaN as well as negatives, so both become 0; there is no upper
    // bound.
    if (!(value >= 0))
        value = 0;
    send(listCommand("LIST:INDex", QStringLiteral("LIST:INDex %1\n").arg(index)));
    send(listCommand("LIST:TIMEr", QStringLiteral("LIST:TIMEr %1\n").arg(settingValueText(value))));
}

// ---------------------------------------------------------------------------
// Status from the window

void ListPage::showLinkStatus(bool on)
{
    ui->labelLinkStatus->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    ui->labelLinkStatus->setStyleSheet(QLatin1String(on ? kGreen : kRed));
}

void ListPage::LISTreceDevFun(bool connectStatus, int devStatusFlag, QString cmd)
{
    // The flags are stored before cmd is handled, so ready() checks and updateAcDcBadge below see
    // this call's values; any cmd not matched here only updates them.
    m_connectStatus = connectStatus;
    m_devStatusFlag = devStatusFlag;

    if (cmd == QLatin1String("OUT_SW_0_LINK_OFF")) {
        setRunState(false);
        showLinkStatus(false);
        ui->label_tip->hide();
        updateAcDcBadge();
    } else if (cmd == QLatin1String("STATUS")) {
        showLinkStatus(ready());
        ui->label_tip->hide();
        updateAcDcBadge();
    } else if (cmd == QLatin1String("START")) {
        // On START while ready: input off, output mode 0 for models with modelSeriesFlag set,
        // function 1, charts reset, protections read back and m_lastPollMs back to 0; otherwise
        // the status only shows OFF.
        if (ready()) {
            setInputState(false);
            if (modelSeriesFlag != 0)
                sendOutputMode(0);
            sendFunction(1);
            resetCharts();
            queryProtections();
            m_lastPollMs = 0;
            showLinkStatus(true);
        } else {
            showLinkStatus(false);
        }
        ui->label_tip->hide();
        updateStepCounts();
    } else if (cmd == QLatin1String("ERROR")) {
        setRunState(false);
    }
}

// Does nothing with its arguments; the page's limits come only from the constructor's defaults and
// recvLimitParam.
void ListPage::recvLimitValue(float, float, float, float, float, float)
{
}

void ListPage::recvLimitParam(elcLimitParam limitParam)
{
    // Replaces every limit, then clamps the protection boxes and the step current column to the
    // new maxima, which can send new protection values.
    m_limits = limitParam;
    updateStepHeaders();
    applyLimitsToControls();
    updateAcDcBadge();
}

void ListPage::RecvChangeLanguage()
{
    ui->retranslateUi(this);
    // The form's own texts are back; show the page's state again.
    updateStepHeaders();
    // The file table's headers are set again as fixed English words, not through tr.
    ui->tableFile->setHorizontalHeaderLabels(
        {QStringLiteral("file"), QStringLiteral("path"), QStringLiteral("time")});
    showLinkStatus(m_connectStatus && ready());
    ui->label_Sw_State->setText(m_outputOn ? QStringLiteral("ON") : QStringLiteral("OFF"));
    ui->labelAutoStepNum->setNum(m_autoStepCount);
    ui->labelManualStepNum->setNum(m_manualStepCount);
    ui->labelTriggerStepNum->setNum(m_triggerStepCount);
    ui->labelCurrLoop->setNum(m_cycleCount);
    ui->labelVoltage->setText(QString::number(double(m_measuredVolt), 'f', 3) + QLatin1Char('V'));
    ui->labelCurrent->setText(QString::number(double(m_measuredCurr), 'f', 3) + QLatin1Char('A'));
    if (m_barChart)
        m_barChart->setTitle(tr("I/V-bar"));
    if (m_log)
        m_log->setLogStatus(m_log->state());
    updateAcDcBadge();
}

// ---------------------------------------------------------------------------
// Limits and protection controls

float ListPage::currentCurrMax()
{
    // AC limits apply only in AC mode and only when above 0; with acModeFlag set, limitMaxAcCurr 0
    // and limitMaxCurr 40 the result is 40.
    return (acModeFlag && m_limits.limitMaxAcCurr > 0) ? m_limits.limitMaxAcCurr : m_limits.limitMaxCurr;
}

float ListPage::currentOvpMax()
{
    return (acModeFlag && m_limits.limitMaxAcOvp > 0) ? m_limits.limitMaxAcOvp : m_limits.limitMaxOvp;
}

float ListPage::currentOcpMax()
{
    return (acModeFlag && m_limits.limitMaxAcOcp > 0) ? m_limits.limitMaxAcOcp : m_limits.limitMaxOcp;
}

void ListPage::applyLimitsToControls()
{
    // Values over a maximum are lowered, never raised, and each lowered one is sent only when
    // ready(); with OVP at 150 and a new maximum of 120, the box becomes 120 and 120 is sent.
    if (ui->SpinLimitOPP->value() > double(m_limits.limitMaxOpp)) {
        ui->SpinLimitOPP->setValue(double(m_limits.limitMaxOpp));
        if (ready())
            sendOpp(ui->SpinLimitOPP->value());
    }
    if (ui->SpinLimitOCP->value() > double(currentOcpMax())) {
        ui->SpinLimitOCP->setValue(double(currentOcpMax()));
        if (ready())
            sendOcp(ui->SpinLimitOCP->value());
    }
    clampCurrentColumn(currentCurrMax());
    updateStepHeaders();
    if (ui->SpinLimitOVP->value() > double(currentOvpMax())) {
        ui->SpinLimitOVP->setValue(double(currentOvpMax()));
        if (ready())
            sendOvp(ui->SpinLimitOVP->value());
    }
}

void ListPage::on_SpinLimitOVP_editingFinished()
{
    // Unlike applyLimitsToControls, the value is sent whenever ready(), even if it was within the
    // maximum and unchanged.
    if (ui->SpinLimitOVP->value() > double(currentOvpMax()))
        ui->SpinLimitOVP->setValue(double(currentOvpMax()));
    if (ready())
        sendOvp(ui->SpinLimitOVP->value());
}

void ListPage::on_SpinLimitOCP_editingFinished()
{
    if (ui->SpinLimitOCP->value() > double(currentOcpMax()))
        ui->SpinLimitOCP->setValue(double(currentOcpMax()));
    if (ready())
        sendOcp(ui->SpinLimitOCP->value());
}

void ListPage::on_SpinLimitOPP_editingFinished()
{
    if (ui->SpinLimitOPP->value() > double(m_limits.limitMaxOpp))
        ui->SpinLimitOPP->setValue(double(m_limits.limitMaxOpp));
    if (ready())
        sendOpp(ui->SpinLimitOPP->value());
}

void ListPage::on_pushButtonProt_clicked()
{
    // Sends the three boxes as they stand, with no clamp to the current maxima.
    if (!ready())
        return;
    sendOvp(ui->SpinLimitOVP->value());
    sendOcp(ui->SpinLimitOCP->value());
    sendOpp(ui->SpinLimitOPP->value());
}

void ListPage::updateAcDcBadge()
{
    // Shown only for AC/DC models while linked and ready; AC and DC get different background
    // colours through kBadgeStyle.
    const bool show = m_connectStatus && ready() && acDcModelFlag;
    ui->labelAcDcBadge->setVisible(show);
    if (!show)
        return;
    const bool isAc = acModeFlag;
    ui->labelAcDcBadge->setText(isAc ? QStringLiteral("AC") : QStringLiteral("DC"));
    ui->labelAcDcBadge->setStyleSheet(QString::fromLatin1(kBadgeStyle)
                                          .arg(isAc ? QStringLiteral("rgb(233, 85, 102)")
                                                    : QStringLiteral("rgb(30, 144, 255)")));
}

void ListPage::on_comMode_currentIndexChanged(int index)
{
    // The stacked list page follows the index before it is checked; only 0..2 sets m_listMode, and
    // only AutoMode gets stackedWidget page 0, the other modes page 1.
    ui->stackedListMode->setCurrentIndex(index);
    qDebug() << "comMode" << index;
    if (index < 0 || index > 2)
        return;
    m_listMode = index;
    m_stepTable = ui->tableAUTO;
    ui->stackedWidget->setCurrentIndex(index == AutoMode ? 0 : 1);
    resetCharts();
}

void ListPage::on_commandReturnButton_clicked()
{
    emit ExtiPage();
}

// ---------------------------------------------------------------------------
// Replies

void ListPage::LISTrecvSerialFun(DataPack str)
{
    // Replies are routed by the character routingSuffix finds in the key: a null one ends here, a
    // NotWritten pack goes to handleUnwrittenCommand before any routing, then M measures, P is
    // only logged, L goes to the list load handler, and anything else is dropped.
    const QChar suffix = routingSuffix(str.key);
    if (suffix.isNull()) {
        qDebug() << "没有找到冒号或冒号后没有字符";
        return;
    }
    if (str.status == DataPack::NotWritten) {
        handleUnwrittenCommand(str);
        return;
    }
    if (suffix == QLatin1Char('M')) {
        parseMeasureReply(str);
    } else if (suffix == QLatin1Char('P')) {
        qDebug() << "设备状态逻辑处理";
    } else if (suffix == QLatin1Char('L')) {
        qDebug() << "LIST本地数据";
        handleListLoadReply(str);
    }
}

void ListPage::trackAxis(float value, float &max, float &min, QtCharts::QValueAxis *axis)
{
    double lower = 0, upper = 0;
    // followExtremes updates max and min with value; the axis range changes only when it returns
    // true, with 1.2 passed as its factor.
    if (ChartAxisRange::followExtremes(value, max, min, 1.2, &lower, &upper))
        axis->setRange(lower, upper);
}

void ListPage::applyMeasureAll(const QString &text)
{
    // The same reply as on the static page; here the power is not used.
    MeasureAll m;
    // readMeasureAll gets limitMaxVolt + 10 and the mode's current maximum as its bounds; when it
    // returns false nothing is stored or shown.
    if (!readMeasureAll(text, double(m_limits.limitMaxVolt) + 10, double(currentCurrMax()), &m))
        return;
    m_measuredVolt = float(m.volt);
    m_measuredCurr = float(m.curr);
    // With output on, the readings widen the chart axes; with output off, they go to the labels
    // instead.
    if (m_outputOn) {
        trackAxis(m_measuredVolt, m_voltMax, m_voltMin, m_voltAxis);
        trackAxis(m_measuredCurr, m_currMax, m_currMin, m_currAxis);
    } else {
        ui->labelVoltage->setText(QString::number(double(m_measuredVolt), 'f', 3) + QLatin1Char('V'));
        ui->labelCurrent->setText(QString::number(double(m_measuredCurr), 'f', 3) + QLatin1Char('A'));
    }
}

void ListPage::parseMeasureReply(const DataPack &p)
{
    // Only Received packs count; a volt or current reply that is not a number is ignored.
    if (p.status != DataPack::Received)
        return;
    const QString &k = p.key;
    double number = 0;
    const bool isNumber = replyNumber(p.data, &number);

    if (k == QLatin1String("SYS:VOLT:M")) {
        if (!isNumber)
            return;
        m_measuredVolt = float(number);
        if (m_outputOn)
            trackAxis(m_measuredVolt, m_voltMax, m_voltMin, m_voltAxis);
        else
            ui->labelVoltage->setText(QString::number(number, 'f', 3) + QLatin1Char('V'));
    } else if (k == QLatin1String("SYS:CURR:M")) {
        if (!isNumber)
            return;
        m_measuredCurr = float(number);
        if (m_outputOn)
            trackAxis(m_measuredCurr, m_currMax, m_currMin, m_currAxis);
        else
            ui->labelCurrent->setText(QString::number(number, 'f', 3) + QLatin1Char('A'));
    } else if (k == QLatin1String("SYS:ALL:M")) {
        applyMeasureAll(p.data);
    } else if (k == QLatin1String("SYS:OVP:M")) {
        qDebug() << "=========SYS:OVP:M===========";
        // setValue here does not emit editingFinished, so a read-back protection value fills the
        // box without being sent back to the instrument.
        if (isNumber)
            ui->SpinLimitOVP->setValue(number);
    } else if (k == QLatin1String("SYS:OCP:M")) {
        qDebug() << "=========SYS:OCP:M===========";
        if (isNumber)
            ui->SpinLimitOCP->setValue(number);
    } else if (k == QLatin1String("SYS:OPP:M")) {
        qDebug() << "=========SYS:OPP:M===========";
        if (isNumber)
            ui->SpinLimitOPP->setValue(number);
    }
}
