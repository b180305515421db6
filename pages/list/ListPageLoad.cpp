// Loading the step table into the instrument's list memory, with a modal
// progress dialog, and the reply to the list-load query.

#include "ListPage.h"
#include "ui_ListPage.h"

#include "LineState.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Pause after each step's commands during the load, longer for bigger lists and for auto mode,
// which also sends a time per step; for example 25 steps take 200 ms each in auto mode and 150 ms
// otherwise, and 60 steps take 400 or 300 ms.
int stepDelayMs(int count, bool autoMode)
{
    if (count <= 10)
        return 100;
    if (count <= 30)
        return autoMode ? 200 : 150;
    if (count <= 50)
        return autoMode ? 300 : 250;
    return autoMode ? 400 : 300;
}

} // namespace

int ListPage::stepCountOfMode() const
{
    // Any mode that is neither auto nor manual reads the trigger count.
    return m_listMode == AutoMode ? m_autoStepCount : m_listMode == ManualMode ? m_manualStepCount : m_triggerStepCount;
}

void ListPage::setStepCountOfMode(int count)
{
    if (m_listMode == AutoMode)
        m_autoStepCount = count;
    else if (m_listMode == ManualMode)
        m_manualStepCount = count;
    else
        m_triggerStepCount = count;
}

void ListPage::on_commandLoadToDev_clicked()
{
    loadListToDevice();
}

// The key must match one of these exactly. During a load this only marks it, and the loop sees
// that through loadFailed(). After a reported load it withdraws the report and tells the operator.
// In any other state only the warning is logged. It still returns true so the caller does nothing
// more with the command.
bool ListPage::noteUnwrittenLoad(const DataPack &p)
{
    static const QStringList loadKeys = {QStringLiteral("LIST:MODE"),    QStringLiteral("LIST:STEP"),
                                         QStringLiteral("LIST:CYCle"),   QStringLiteral("LIST:INDex"),
                                         QStringLiteral("LIST:VOLTage"), QStringLiteral("LIST:CURRent"),
                                         QStringLiteral("LIST:TIMEr"),   QStringLiteral("LIST:LOAD")};
    if (!loadKeys.contains(p.key))
        return false;
    qWarning() << "list load, not written:" << p.data.left(32).trimmed();
    if (m_loadOutcome == Loading) {
        m_loadUnwritten = true;
    } else if (m_loadOutcome == LoadReported) {
        // The last commands of a load come back after it was reported: the
        // instrument does not hold that list after all.
        m_loadOutcome = LoadFailedReported;
        openMessage(tr("加载中断，请重新加载"), QMessageBox::Ok);
    }
    return true;
}

bool ListPage::loadFailed() const
{
    // A line known to be down fails the load even when no command has come back unwritten yet.
    return m_loadUnwritten || m_line.isDown();
}

void ListPage::loadListToDevice()
{
    if (!ready()) {
        showMessage(tr("设备未连接"));
        return;
    }
    // Nothing reaches the instrument while the line is down.
    if (m_line.isDown()) {
        showMessage(tr("加载中断，请重新加载"));
        return;
    }
    // Set before the first send, so that an unwritten LIST:MODE already counts against this load.
    m_loadOutcome = Loading;
    m_loadUnwritten = false;
    const bool autoMode = m_listMode == AutoMode;
    sendListMode(m_listMode);
    m_sleep(20);

    int count = stepCountOfMode();
    // The mode command has already gone out, so an empty list only drops the load state back to
    // NoLoad.
    if (count <= 0) {
        m_loadOutcome = NoLoad;
        showMessage(tr("列表不能为空"));
        return;
    }
    // Above 99 steps the count becomes 100, and the mode's count is rewritten to match (150 gives
    // 100).
    if (count > kMaxSteps - 1) {
        count = kMaxSteps;
        setStepCountOfMode(count);
    }
    sendListStep(count);
    m_sleep(20);
    if (autoMode)
        sendListCycle(ui->spinBoolNum->value());

    // The page may go while events are processed below: the dialog is its child.
    QPointer<ListPage> self(this);
    // The QPointer goes null if the dialog is destroyed with the page. Because it is not deleted
    // on close, a user closing it only hides it, and the isVisible check below catches that.
    QPointer<QDialog> dialog = new QDialog(this);
    auto *layout = new QVBoxLayout(dialog);
    auto *bar = new QProgressBar(dialog);
    bar->setRange(0, 100);
    layout->addWidget(bar);
    dialog->setWindowTitle(tr("加载进度"));
    dialog->setFixedSize(300, 100);
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    // Integer step of the bar: 30 steps give 3 each, so the loop ends at 90 and the bar is then
    // set to 100.
    const int increment = 100 / count;
    const int delay = stepDelayMs(count, autoMode);
    auto finish = [&]() {
        if (dialog)
            delete dialog.data();
    };

    int progress = 0;
    for (int i = 0; i < count; ++i) {
        const StepValues s = readStepRow(m_stepTable, i);
        sendStepVoltage(s.current, i + 1);
        sendStepCurrent(s.slope, i + 1);
        if (autoMode)
            sendStepTime(s.time, i + 1);
        // Checked after each step's commands have gone out, so the last step sent before stopping
        // is already on its way.
        if (!dialog || !dialog->isVisible() || loadFailed()) {
            qDebug() << "isVisible";
            finish();
            m_loadOutcome = LoadFailedReported;
            showMessage(tr("加载中断，请重新加载"));
            return;
        }
        progress += increment;
        bar->setValue(progress);
        m_sleep(delay);
        // Lets unwritten-command reports and the dialog's close arrive. If the page was destroyed
        // meanwhile, no member may be touched.
        QCoreApplication::processEvents();
        if (!self)
            return;
    }

    // The list is reported loaded only when nothing of it came back
    // unwritten; what comes back later withdraws the report.
    auto reportFailure = [&]() {
        finish();
        m_loadOutcome = LoadFailedReported;
        showMessage(tr("加载中断，请重新加载"));
    };

    if (!autoMode) {
        if (dialog)
            bar->setValue(100);
        m_sleep(500);
        // The final LIST:LOAD goes out only after a 500 ms pause, and it is followed by one more
        // event pass so that its own failure can still be seen.
        sendListLoad();
        QCoreApplication::processEvents();
        if (!self)
            return;
        if (loadFailed()) {
            reportFailure();
            return;
        }
        finish();
        m_loadOutcome = LoadReported;
        showMessage(tr("列表加载完成"));
        // A manual run's trigger then starts again from the first row.
        if (m_listMode == ManualMode)
            m_triggerIndex = 0;
    } else {
        m_sleep(500);
        sendListLoad();
        QCoreApplication::processEvents();
        if (!self)
            return;
        if (loadFailed()) {
            reportFailure();
            return;
        }
        if (dialog)
            bar->setValue(100);
        finish();
        m_loadOutcome = LoadReported;
        // Closes itself after one second and has no button.
        openMessage(tr("列表加载完成"), QMessageBox::NoButton, 1000);
    }
}

void ListPage::handleListLoadReply(const DataPack &pack)
{
    if (pack.key != QLatin1String("LIST:LOAD:L"))
        return;
    qDebug() << "=========LIST:LOAD:L===========";
    if (pack.status != DataPack::Received)
        return;
    qDebug() << "LIST:LOAD:L" << pack.data.left(64);
    if (pack.data.trimmed() == QLatin1String("ON")) {
        m_loadMissCount = 0;
        ui->pushButtonOutSW->setEnabled(true);
        ui->commandReturnButton->setEnabled(false);
        setRunState(true);
    } else {
        // Every answer other than ON counts. The 11th in a row reports no response and turns the
        // run state off, and both that report and an ON reset the count.
        ++m_loadMissCount;
        if (m_loadMissCount > 10) {
            m_loadMissCount = 0;
            showMessage(tr("仪器未响应，开机失败!"));
            ui->pushButtonOutSW->setEnabled(true);
            setRunState(false);
        }
    }
}
