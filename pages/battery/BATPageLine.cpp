// Battery test page: the line to the instrument going down and coming back.
// What the operator does while the line is down either reaches the
// instrument once it is back or is taken back on screen; after the outage
// the page shows the instrument's settings and test state.
#include "BATPage.h"

#include "BATCommands.h"
#include "LineState.h"

#include <QDebug>

namespace {

bool isSettingText(const QString &text)
{
    return !text.trimmed().endsWith(QLatin1Char('?'));
}

} // namespace

void BATPage::recvLineState(int state)
{
    if (m_line.update(state))
        resyncAfterOutage();
}

void BATPage::handleUnwrittenCommand(const DataPack &p)
{
    // Commands come back unwritten only while the line is down, whatever the
    // page was last told of it.
    m_line.noteDown();
    const QString &k = p.key;
    if (k == BATCommands::setOutput(1).key) {
        // A start or resume is not sent later: the instrument's test stays
        // as it was.
        if (m_runState == Running) {
            m_runState = m_stateBeforeCommand;
            m_startUnconfirmed = false;
            updateRunControls(m_runState);
        }
        m_followTestStatus = true;
    } else if (k == BATCommands::setOutput(2).key) {
        // Nor is a pause: the test goes on.
        if (m_runState == Paused) {
            m_runState = m_stateBeforeCommand;
            updateRunControls(m_runState);
        }
        m_followTestStatus = true;
    } else if (k == BATCommands::setOutput(0).key) {
        // The link writes an input-off it could not write as soon as the line
        // is back; the instrument's status then shows whether it stopped.
        m_followTestStatus = true;
    } else if (k.endsWith(QLatin1String(":L")) && isSettingText(p.data)) {
        m_line.keepSetting(k, p.data);
    }
}

void BATPage::resyncAfterOutage()
{
    const QList<QPair<QString, QString>> settings = m_line.takeSettings();
    if (!ready())
        return;
    qDebug() << "line back: settings again" << settings.size();
    for (const auto &s : settings)
        sendCommand(s.first, 1, 0, 0, s.second, DataPack::BatteryPage);
    // The boxes then show what the instrument holds, the settings sent
    // above included.
    readBackBatterySettings();
    m_followTestStatus = true;
}

void BATPage::followTestStatus(int status)
{
    if (!m_followTestStatus || m_line.isDown())
        return;
    m_followTestStatus = false;
    if (status == 1 && m_runState == Stopped) {
        // The instrument's test goes on (a stop it never got): the page shows
        // it as it was before the stop, its outcome to come.
        m_runState = m_stateBeforeCommand == Paused ? Paused : Running;
        m_startUnconfirmed = false;
        m_show.skipTicks = 0;
    } else if (status != 1 && m_runState != Stopped) {
        // Idle or ended: an outcome goes on through the outcome handling.
        m_runState = Stopped;
    } else {
        return;
    }
    updateRunControls(m_runState);
}
