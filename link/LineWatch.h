#pragma once

#include <QString>

// What a link worker keeps of its line for the window: the state it last
// reported (LineState), and an input-off that could not be written, which
// goes out first once the line carries commands again.
class LineWatch
{
public:
    // A command was written, or could not be.
    void noteCommand(const QString &data, bool written);
    bool inputOffDue() const { return m_inputOffDue; }
    // A new link starts with the window's own commands.
    void dropDueInputOff() { m_inputOffDue = false; }
    // The line's state now (the link carries data, the reader is in step);
    // true, with it in `state`, when it differs from the one last reported.
    bool changed(bool up, bool inStep, int *state);

    static const QString &inputOff();

private:
    bool m_inputOffDue = false;
    int m_reported = 0;
};
