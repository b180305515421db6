/*
 * Keeps the owed identities as timed runs of asks, with old identities counted first among them.
 */
#include "OwedAsks.h"

#include <algorithm>

void OwedAsks::push(qint64 ms)
{
    m_runs.push_back({ms, 1});
    ++m_total;
    // The oldest runs, all asked more than kSpanMs ago, become one.
    while (m_runs.size() >= 2 && m_runs[1].ms < ms - kSpanMs) {
        m_runs[1].count += m_runs[0].count;
        m_runs.pop_front();
    }
}

void OwedAsks::dropOldest(int n)
{
    while (n > 0 && !m_runs.empty()) {
        const int taken = std::min(n, m_runs.front().count);
        m_runs.front().count -= taken;
        m_total -= taken;
        n -= taken;
        if (m_runs.front().count == 0)
            m_runs.pop_front();
    }
}

bool OwedAsks::answerOldest()
{
    if (m_total == 0)
        return false;
    dropOldest(1);
    // The oldest owed ones are the old identities, so it was an ask only once none are left.
    if (m_old == 0)
        return true;
    --m_old;
    return false;
}

void OwedAsks::clearOld()
{
    dropOldest(m_old);
    m_old = 0;
}

void OwedAsks::makeAllOld()
{
    m_old = m_total;
}

void OwedAsks::forgetBefore(qint64 limit)
{
    while (!m_runs.empty() && m_runs.front().ms < limit) {
        m_total -= m_runs.front().count;
        // A run can hold old identities and asks together, so m_old is kept from going below zero.
        m_old = std::max(0, m_old - m_runs.front().count);
        m_runs.pop_front();
    }
}
