#pragma once

#include <QtGlobal>

#include <deque>

// The identities the instrument owes the reply reader, oldest first, each by
// when it was asked: first the old identities (asked before the last reply
// that did not come), then the asks. Asks older than the span that
// forgetBefore is given are kept as one count, so that the memory it takes
// is bounded by the asks of that span, however long the line stays silent.
class OwedAsks
{
public:
    // Asks older than this are kept together (they are forgotten together).
    static constexpr qint64 kSpanMs = 30000;

    // An ask written at `ms` (no earlier than the one before).
    void push(qint64 ms);
    // An identity came: it answers the oldest. True when that was an ask,
    // false when an old identity or nothing was owed.
    bool answerOldest();
    void clearOld();
    // Every ask still owed becomes an old identity.
    void makeAllOld();
    // What was asked before `limit` (at most kSpanMs ago) is lost for good.
    void forgetBefore(qint64 limit);

    int asks() const { return m_total - m_old; }
    int old() const { return m_old; }
    // How many entries are kept (the memory it takes).
    int entries() const { return int(m_runs.size()); }

private:
    struct Run
    {
        qint64 ms; // the newest of the run
        int count;
    };
    void dropOldest(int n);

    std::deque<Run> m_runs;
    int m_total = 0;
    int m_old = 0;
};
