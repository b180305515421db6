#pragma once

#include <QString>

// What a link worker keeps of its line for the window: the state it last
// reported (LineState), an input-off that could not be written, which goes
// out first once the line carries commands again, and whether the return to
// local was the last word (the link is being let go: nothing of the worker's
// own follows it, until a new link or the window's return to remote).
class LineWatch
{
public:
    // A command was written, or could not be.
    void noteCommand(const QString &data, bool written);
    bool inputOffDue() const { return m_inputOffDue; }
    bool localWritten() const { return m_localWritten; }
    // A new link starts with the window's own commands.
    void newLink()
    {
        m_inputOffDue = false;
        m_localWritten = false;
    }
    // The line's state now (the link carries data, the reader is in step);
    // true, with it in `state`, when it differs from the one last reported.
    bool changed(bool up, bool inStep, int *state);

    static const QString &inputOff();

private:
    bool m_inputOffDue = false;
    bool m_localWritten = false;
    int m_reported = 0;
};
