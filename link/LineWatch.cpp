/*
 * Notes from each command whether an input-off is still owed and whether the return to local was
 * written last, and reports each change of line state once.
 */
#include "LineWatch.h"

#include "LineState.h"

const QString &LineWatch::inputOff()
{
    static const QString text = QStringLiteral("INP OFF\n");
    return text;
}

void LineWatch::noteCommand(const QString &data, bool written)
{
    static const QString local = QStringLiteral("SYST:LOC\n");
    static const QString remote = QStringLiteral("SYST:REM\n");
    // An input-off that was not written makes one due; a written one settles it.
    if (data == inputOff())
        m_inputOffDue = !written;
    else if (data == local && written)
        m_localWritten = true;
    else if (data == remote && written)
        m_localWritten = false; // the window takes the instrument into remote again
}

bool LineWatch::changed(bool up, bool inStep, int *state)
{
    // m_reported starts at Down, so a first call with the line down reports nothing.
    const int now = !up ? LineState::Down : inStep ? LineState::InStep : LineState::OutOfStep;
    if (now == m_reported)
        return false;
    m_reported = now;
    *state = now;
    return true;
}
